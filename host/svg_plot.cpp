/*
 * Turns a stream of replay rows into one SVG drawing of step lines, a legend and lanes of on/off
 * bars. add() folds each row into the newest bucket and merge() halves the list when it is full,
 * so render() works from ranges of values, not from single rows. render() first settles the y
 * range, the lanes and the margins, then cuts the x axis into segments, and only then writes
 * elements, since the pixel positions depend on those results. It changes no state, so rows can
 * still be added afterwards.
 */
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

constexpr double kFont = 12, kCharWidth = 0.62 * kFont;  // a generous average for sans-serif
constexpr double kLaneHeight = 14, kBreakWidth = 24, kMinSegmentWidth = 30;
// Marks a value not seen yet. Ordered comparisons with NaN are false, so a minimum or maximum must
// test isnan() first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bytes from 0x80 on pass unchanged, which keeps UTF-8 sequences whole; the casts are needed
// because a plain char may be signed.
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

// Counts code points, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped, so
// a two-byte letter counts as one.
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// At most `limit` characters of a UTF-8 text, an ellipsis marking a cut.
std::string cut(const std::string& s, std::size_t limit) {
  if (characters(s) <= limit) return s;
  // Stops at the start of character number `limit`, not inside a sequence, and the ellipsis takes
  // that character's place: "abcdef" with a limit of 4 becomes abc and the ellipsis. `limit` must
  // be at least 1.
  std::size_t n = 0, at = 0;
  for (; at < s.size(); ++at)
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 && ++n == limit) break;
  return s.substr(0, at) + "\xE2\x80\xA6";
}

// An estimate, as no font is measured: twelve characters at size 12 count as 12 * 0.62 * 12 =
// 89.28 pixels. Margins and overlap tests rest on it.
double textWidth(const std::string& s, double font = kFont) {
  return static_cast<double>(characters(s)) * 0.62 * font;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string text(double x, double y, const std::string& s, const char* anchor = "start", double font = kFont,
                 const char* extra = "") {
  // `s` is escaped, but `anchor` and `extra` go in as they are, so `extra` must be well-formed
  // attributes with a leading space. A size of kFont is not written, because the svg element sets
  // font-size 12; the two must stay equal.
  std::string t = "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"";
  if (std::string(anchor) != "start") t += std::string(" text-anchor=\"") + anchor + "\"";
  if (font != kFont) t += " font-size=\"" + number(font) + "\"";
  return t + extra + ">" + escape(s) + "</text>\n";
}

// A round step for about `count` ticks over a span given as half its size
// (so that spans up to twice the largest double can be handled): 1, 2 or 5
// times a power of ten, and at least 1 where only whole numbers make sense.
double niceStep(double halfSpan, int count, bool whole) {
  double raw = halfSpan / count * 2;
  // A span of zero would send log10 to minus infinity, so 1 stands in for it.
  if (!(raw > 0) || !std::isfinite(raw)) raw = 1;
  // A half span of 50 with 5 ticks gives raw 20, power 10 and f 2, so the step is 20; a half span
  // of 60 gives raw 24, f 2.4 and a step of 50.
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
    // Just enough decimals to show the step: 0.5 and 0.2 need one, 0.01 needs two. The 1e-9 keeps
    // a rounding error in log10 from adding another.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(t, sizeof t, "%.*f", decimals, v);
  }
  return t;
}

// Days since 1970-01-01 to a civil date.
void civilFromDays(long long z, int& y, int& m, int& d) {
  // Moves day 0 to 1 March of year 0, so that the leap day ends a year. An era is 400 years or
  // 146097 days, and the 146096 makes the division round down for negative z. Day 0 becomes
  // 719468: era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1 January, and the year 1969
  // gains one for January and February.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::string dateOf(double t) {
  int y, m, d;
  // floor() keeps times before 1970 on their own day: -1 s is day -1, 1969-12-31, where a plain
  // cast would give day 0.
  civilFromDays(static_cast<long long>(std::floor(t / 86400)), y, m, d);
  char s[16];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d", y, m, d);
  return s;
}

std::string timeOfDay(double t) {
  // Rounding before the split lets 59.9996 s carry into the minute as 00:01:00.000. The second
  // remainder brings negative times into the day: -1 s reads 23:59:59.000.
  const long long ms = std::llround(t * 1000);
  const long long day = ((ms % 86'400'000) + 86'400'000) % 86'400'000;
  char s[16];
  std::snprintf(s, sizeof s, "%02lld:%02lld:%02lld.%03lld", day / 3'600'000, day / 60'000 % 60,
                day / 1000 % 60, day % 1000);
  return s;
}

// A duration for a break's label: 2:59:58.5, 59:59.5 or 12.5 s.
std::string duration(double seconds) {
  // Needs a value of 0 or more. Rounding comes before the choice of form, so 59.96 s becomes 600
  // tenths and is written 1:00, its closing .0 dropped.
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

// A stretch of the x axis without a break: rows from x t0 to t1, drawn
// from pixel p0 to p1. `back` and `gap` say what break comes before it.
struct Segment {
  double t0, t1, p0 = 0, p1 = 0;
  bool back = false;
  double gap = 0;
  std::size_t firstBucket = 0;
};

}  // namespace

// level_ and twoLevel_ take their size from the member series_, as the parameter has been moved
// from by then. Members are initialised in the order of their declaration, so series_ must be
// declared before both.
SvgPlot::SvgPlot(std::vector<std::string> series, std::size_t inputs, std::vector<std::string> lanes,
                 bool timeOfDay, std::vector<std::size_t> colours)
    : series_(std::move(series)),
      lanes_(std::move(lanes)),
      inputs_(inputs),
      colours_(std::move(colours)),
      level_(series_.size(), kNaN),
      twoLevel_(series_.size(), true),
      timeOfDay_(timeOfDay) {}

// Needs one entry in `values` per series and one in `words` per lane; the lengths are not checked.
// Rows must come in replay order, because a bucket's last x and last values are those of the
// latest row.
void SvgPlot::add(double x, const std::vector<double>& values, const std::vector<std::uint32_t>& words) {
  if (buckets_.empty() || rowsInLast_ == rowsPerBucket_) {
    // A bucket is opened only when the one before is full, so here all buckets hold rowsPerBucket_
    // rows and merge() can pair them evenly.
    if (buckets_.size() == kBuckets) merge();
    const std::vector<double> none(series_.size(), kNaN);
    buckets_.push_back(Bucket{x, x, false, none, none, none, none, std::vector<std::uint32_t>(lanes_.size()),
                              std::vector<std::uint32_t>(lanes_.size())});
    rowsInLast_ = 0;
  }
  Bucket& b = buckets_.back();
  b.backwards |= x < b.x1;
  b.x1 = x;
  ++rowsInLast_;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const double v = values[i];
    // A series with a gap must stay a line, which can show the gap, so it stops being a candidate
    // for a lane.
    if (!std::isfinite(v)) {
      twoLevel_[i] = false;
      continue;
    }
    // The first value other than 0 fixes level_, and a different one ends twoLevel_ for good: 0,
    // 5, 0, 5 keeps it, 0, 5, 3 does not.
    if (v != 0) {
      if (std::isnan(level_[i])) level_[i] = v;
      if (v != level_[i]) twoLevel_[i] = false;
    }
    if (std::isnan(b.first[i])) b.first[i] = v;
    b.last[i] = v;
    if (std::isnan(b.low[i]) || v < b.low[i]) b.low[i] = v;
    if (std::isnan(b.high[i]) || v > b.high[i]) b.high[i] = v;
  }
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    b.set[i] |= words[i];
    b.clear[i] |= ~words[i];
  }
}

// Joins buckets 0 and 1, 2 and 3, and so on. The loop would drop an odd last bucket, but add()
// calls this only at kBuckets, which is even.
void SvgPlot::merge() {
  std::vector<Bucket> merged;
  for (std::size_t i = 0; i + 1 < buckets_.size(); i += 2) {
    Bucket a = buckets_[i];
    const Bucket& b = buckets_[i + 1];
    a.backwards |= b.backwards || b.x0 < a.x1;
    a.x1 = b.x1;
    for (std::size_t s = 0; s < series_.size(); ++s) {
      // NaN means that a half had no value for the series. `a` then takes what `b` has, while a
      // NaN in `b` fails the comparisons and leaves `a` as it is.
      if (std::isnan(a.first[s])) a.first[s] = b.first[s];
      if (!std::isnan(b.last[s])) a.last[s] = b.last[s];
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
  // Which series are lines: not bit outputs and not 0 throughout.
  std::vector<bool> line(series_.size()), bitOutput(series_.size());
  for (std::size_t s = 0; s < series_.size(); ++s) {
    // An output with 0 and one other level becomes a lane, and an output at 0 throughout gets
    // neither line nor lane. Inputs are lines even when they stay 0.
    bitOutput[s] = s >= inputs_ && twoLevel_[s] && !std::isnan(level_[s]);
    line[s] = !bitOutput[s] && (s < inputs_ || !twoLevel_[s] || !std::isnan(level_[s]));
  }

  // The y range, extended to round ticks.
  double yMin = kNaN, yMax = kNaN;
  std::vector<std::uint32_t> everSet(lanes_.size());
  for (const Bucket& b : buckets_) {
    for (std::size_t s = 0; s < series_.size(); ++s) {
      if (!line[s] || std::isnan(b.low[s])) continue;
      yMin = std::isnan(yMin) ? b.low[s] : std::min(yMin, b.low[s]);
      yMax = std::isnan(yMax) ? b.high[s] : std::max(yMax, b.high[s]);
    }
    for (std::size_t l = 0; l < lanes_.size(); ++l) everSet[l] |= b.set[l];
  }
  if (std::isnan(yMin)) yMin = 0, yMax = 1;
  // A flat chart needs some span, or py() would divide by zero. Values all at 100 get a pad of 10
  // and a range of 90 to 110; values all at 0 get -1 to 1.
  if (yMax == yMin) {
    const double pad = std::max(1.0, std::abs(yMin) * 0.1);
    yMin = std::max(-DBL_MAX, yMin - pad);
    yMax = std::min(DBL_MAX, yMax + pad);
  }
  // Halves are subtracted instead of the whole values, because yMax - yMin can overflow when the
  // ends are near the limits of a double.
  const double yStep = niceStep(yMax / 2 - yMin / 2, 5, false);
  const double largest = std::max(std::abs(yMin), std::abs(yMax));
  yMin = std::max(-DBL_MAX, std::floor(yMin / yStep) * yStep);
  yMax = std::min(DBL_MAX, std::ceil(yMax / yStep) * yStep);
  const double yHalfSpan = yMax / 2 - yMin / 2;
  std::vector<std::pair<double, std::string>> yTicks;
  // Ticks are whole multiples of the step, not a running sum, so rounding errors do not add up
  // from tick to tick.
  for (double k = std::ceil(yMin / yStep); k <= std::floor(yMax / yStep) && yTicks.size() < 20; ++k) {
    const double v = std::clamp(k * yStep, -DBL_MAX, DBL_MAX);
    yTicks.emplace_back(v, valueLabel(v, yStep, largest));
  }

  // Lanes: each bit of a bitmask pin that is ever set (bit 0 where none
  // is), and each bit output.
  std::vector<std::vector<int>> laneBits(lanes_.size());
  int totalLanes = 0, bitOutputs = 0;
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    for (int bit = 0; bit < 32; ++bit)
      if ((everSet[l] >> bit) & 1u) laneBits[l].push_back(bit);
    if (laneBits[l].empty()) laneBits[l].push_back(0);
    totalLanes += static_cast<int>(laneBits[l].size());
  }
  for (bool b : bitOutput) bitOutputs += b;
  totalLanes += bitOutputs;

  // Margins wide enough for every label beside the chart.
  double left = 50;
  for (const auto& t : yTicks) left = std::max(left, textWidth(t.second) + 14);
  // The cut() limits here, 16 for lanes and 24 for the legend, must match those used when the
  // names are drawn, or a label outgrows its margin.
  for (std::size_t s = 0; s < series_.size(); ++s)
    if (bitOutput[s]) left = std::max(left, textWidth(cut(series_[s], 16)) + 14);
  std::size_t drawnLines = 0;
  double right = 120;
  for (std::size_t s = 0; s < series_.size(); ++s)
    if (line[s]) {
      ++drawnLines;
      right = std::max(right, textWidth(cut(series_[s], 24)) + 50);
    }
  const double width = kWidth, plotWidth = width - left - right;

  // The x axis: segments of rows, with breaks where the clock went back or
  // paused for long on a time axis.
  std::vector<Segment> segments;
  std::vector<std::size_t> segmentOf(buckets_.size());
  std::vector<double> starts(buckets_.size()), ends(buckets_.size());
  double typical = 1;
  if (timeOfDay_) {
    // Measures from the last row of a bucket to the first row of the next, which is one step
    // between rows however many rows a bucket holds. Taking the median keeps a few long pauses
    // from raising it.
    std::vector<double> steps;
    for (std::size_t i = 1; i < buckets_.size(); ++i)
      if (buckets_[i].x0 > buckets_[i - 1].x1) steps.push_back(buckets_[i].x0 - buckets_[i - 1].x1);
    if (!steps.empty()) {
      std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
      typical = steps[steps.size() / 2];
    }
  }
  // Steps of 0.5 s give a limit of 60 s, steps of 10 s one of 200 s.
  const double longPause = std::max(60.0, 20 * typical);
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    const Bucket& b = buckets_[i];
    starts[i] = b.x0;
    // Without a time axis `back` and `gap` stay false, so all cycles form one segment.
    const bool back = i > 0 && timeOfDay_ && b.x0 < buckets_[i - 1].x1;
    const bool gap = i > 0 && timeOfDay_ && b.x0 - buckets_[i - 1].x1 > longPause;
    if (i == 0 || back || gap) {
      Segment seg{b.x0, b.x0};
      seg.back = back;
      seg.gap = i > 0 ? b.x0 - buckets_[i - 1].x1 : 0;
      seg.firstBucket = i;
      segments.push_back(seg);
    }
    segmentOf[i] = segments.size() - 1;
  }
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    const bool lastOfSegment = i + 1 == buckets_.size() || segmentOf[i + 1] != segmentOf[i];
    // A row holds its value until the next; the last row of a stretch for a typical cycle.
    ends[i] = !lastOfSegment ? buckets_[i + 1].x0 : buckets_[i].x1 + (timeOfDay_ ? typical : 1);
    if (ends[i] < starts[i]) ends[i] = starts[i];  // time went back inside a merged bucket
    segments[segmentOf[i]].t1 = std::max(segments[segmentOf[i]].t1, ends[i]);
  }
  // With no rows an empty chart from 0 to 1 is still drawn.
  if (segments.empty()) segments.push_back(Segment{0, 1});
  double total = 0;
  for (const Segment& s : segments) total += s.t1 - s.t0;
  if (!(total > 0)) total = 1;
  const double n = static_cast<double>(segments.size());
  // Segments get the minimum width plus a share of the rest by length, so that a short one stays
  // visible: with 400 free pixels, segments of 10 s and 30 s become 130 and 330 wide.
  const double free = std::max(0.0, plotWidth - (n - 1) * kBreakWidth - n * kMinSegmentWidth);
  double p = left;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Segment& s = segments[i];
    if (i > 0) p += kBreakWidth;
    s.p0 = p;
    p += kMinSegmentWidth + free * (s.t1 - s.t0) / total;
    s.p1 = p;
  }
  // The caller must name the segment, since after the clock went back the same x can lie in two of
  // them. A segment of no length maps to its left edge.
  auto px = [&](std::size_t segment, double t) {
    const Segment& s = segments[segment];
    return s.t1 > s.t0 ? s.p0 + (t - s.t0) / (s.t1 - s.t0) * (s.p1 - s.p0) : s.p0;
  };
  // SVG counts y downwards, so yMax lands on kTop and yMin on kTop + kChartHeight.
  auto py = [&](double y) { return kTop + (yMax / 2 - y / 2) / yHalfSpan * kChartHeight; };

  // x ticks: round cycles, or round times of day, each segment's start
  // labelled first; labels that would overlap are left out.
  std::vector<std::pair<double, std::string>> xLabels;
  auto place = [&](double x, const std::string& label) {
    for (const auto& l : xLabels)
      if (std::abs(l.first - x) < (textWidth(l.second) + textWidth(label)) / 2 + 10) return;
    xLabels.emplace_back(x, label);
  };
  // While `free` is above 0 this leaves out the minimum widths, so the true scale within a segment
  // is no smaller and labels get at least the room reckoned here.
  const double scale = free > 0 ? free / total : plotWidth / total;  // pixels per unit of x
  double xStep;
  if (timeOfDay_) {
    static const double steps[] = {0.001, 0.002, 0.005, 0.01,  0.02,  0.05,  0.1,   0.2,    0.5,   1,
                                   2,     5,     10,    15,    30,    60,    120,   300,    600,   900,
                                   1800,  3600,  7200,  10800, 21600, 43200, 86400, 172800, 604800};
    xStep = steps[std::size(steps) - 1];
    // Takes the first step with room for a label and 16 pixels, 105.28 in all. At 2 pixels per
    // second 30 s gives only 60 and 60 s gives 120, so the step is a minute.
    for (double s : steps)
      if (s * scale >= textWidth("00:00:00.000") + 16) {
        xStep = s;
        break;
      }
  } else {
    xStep = niceStep(total / 2, std::max(1, static_cast<int>(plotWidth / 80)), true);
  }
  auto xLabel = [&](double t) {
    if (timeOfDay_) return timeOfDay(t);
    char c[32];
    std::snprintf(c, sizeof c, "%.0f", t);
    return std::string(c);
  };
  for (std::size_t i = 0; i < segments.size(); ++i) place(px(i, segments[i].t0), xLabel(segments[i].t0));
  std::vector<double> xTicks;
  // Ticks fall on multiples of xStep, not on offsets from the segment's start, which makes their
  // labels round. A tick keeps its mark even where place() leaves out its label.
  for (std::size_t i = 0; i < segments.size(); ++i)
    for (double k = std::ceil(segments[i].t0 / xStep); k * xStep <= segments[i].t1 && xTicks.size() < 400;
         ++k) {
      const double x = px(i, k * xStep);
      xTicks.push_back(x);
      place(x, xLabel(k * xStep));
    }
  std::string axisTitle = "cycle";
  if (timeOfDay_ && !buckets_.empty()) {
    const std::string first = dateOf(segments.front().t0);
    std::string last = first;
    // An end at exactly midnight still belongs to the day before, hence the millisecond taken off.
    // Year-month-day text sorts in time order, so max() finds the latest date.
    for (const Segment& s : segments) last = std::max(last, dateOf(s.t1 - 1e-3));
    axisTitle = "local time on " + first + (last != first ? " to " + last : "");
  }

  const double lanesTop = kTop + kChartHeight + 62;
  // Must agree with how far y moves in the lane loops at the end: kLaneHeight per lane and 30 per
  // group, the bit outputs forming one group.
  const double height = lanesTop + totalLanes * kLaneHeight +
                        30.0 * (static_cast<double>(lanes_.size()) + (bitOutputs ? 1 : 0)) + 10;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
                    number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += text(10, 22, cut(title, static_cast<std::size_t>((width - 20) / (0.62 * 15))), "start", 15);
  // Grid and y labels.
  for (const auto& [v, label] : yTicks) {
    svg += "<line x1=\"" + number(left) + "\" x2=\"" + number(left + plotWidth) + "\" y1=\"" + number(py(v)) +
           "\" y2=\"" + number(py(v)) + "\" stroke=\"#e6e6e6\"/>\n";
    svg += text(left - 6, py(v) + 4, label, "end");
  }
  for (double x : xTicks)
    svg += "<line x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" + number(kTop + kChartHeight) +
           "\" y2=\"" + number(kTop + kChartHeight + 5) + "\" stroke=\"#999\"/>\n";
  for (const Segment& s : segments)
    svg += "<rect x=\"" + number(s.p0) + "\" y=\"" + number(kTop) + "\" width=\"" + number(s.p1 - s.p0) +
           "\" height=\"" + number(kChartHeight) + "\" fill=\"none\" stroke=\"#999\"/>\n";
  for (const auto& [x, label] : xLabels) {
    // A label near an edge is shifted inwards so that the drawing does not cut it off; its tick
    // stays in place.
    const double half = textWidth(label) / 2;
    svg += text(std::clamp(x, half + 2, width - half - 2), kTop + kChartHeight + 18, label, "middle");
  }
  svg += text(left + plotWidth / 2, kTop + kChartHeight + 36, axisTitle, "middle");
  // Breaks: a dashed line through chart and lanes, and what happened there.
  const double bottom = height - 10;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const double x = (segments[i - 1].p1 + segments[i].p0) / 2;
    const std::string what = segments[i].back ? "clock set back " + duration(-segments[i].gap)
                                              : duration(segments[i].gap) + " later";
    svg += "<line x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" + number(kTop - 4) + "\" y2=\"" +
           number(bottom) + "\" stroke=\"#555\" stroke-dasharray=\"3 3\"/>\n";
    const double half = textWidth(what, 10) / 2;
    svg += text(std::clamp(x, half + 2, width - half - 2), kTop - 8, what, "middle", 10, " fill=\"#555\"");
  }

  // The lines, drawn as steps: inputs wide and pale under the outputs, so
  // that an output that follows its input stays visible on it.
  std::size_t drawn = 0;
  std::vector<std::size_t> groups;  // the colour groups in the order they are first drawn
  for (std::size_t s = 0; s < series_.size(); ++s) {
    if (!line[s]) continue;
    const std::size_t k = drawn++;
    // Series with equal entries in colours_ share a colour, and one without an entry uses its own
    // index as its group. Colours go out in order of first use: group 12, counted from 0, gets
    // kColours[2] and dashes.
    const std::size_t group = s < colours_.size() ? colours_[s] : s;
    const auto at = std::find(groups.begin(), groups.end(), group);
    const std::size_t c = static_cast<std::size_t>(at - groups.begin());
    if (at == groups.end()) groups.push_back(group);
    const std::string colour = kColours[c % 10];
    const bool input = s < inputs_;
    const std::string style = "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
                              (input ? "4" : "1.5") + "\"" + (input ? " stroke-opacity=\"0.4\"" : "") +
                              (c >= 10 ? " stroke-dasharray=\"5 2\"" : "");
    std::string d;
    bool open = false;
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
      const Bucket& b = buckets_[i];
      if (std::isnan(b.first[s])) {
        open = false;
        continue;
      }
      // Starting a new subpath here keeps the line from being drawn across a break.
      if (i > 0 && segmentOf[i] != segmentOf[i - 1]) open = false;
      const double xs = px(segmentOf[i], starts[i]), xe = px(segmentOf[i], ends[i]);
      // An open line goes on from where the last H ended and needs only a vertical move. A bucket
      // with first 2, low 1, high 5 and last 3 goes to 2, 1, 5 and 3 before its H, so the upright
      // stroke covers the whole range of the merged rows.
      d += open ? "V" + number(py(b.first[s])) : "M" + number(xs) + "," + number(py(b.first[s]));
      if (b.low[s] != b.high[s])
        d += "V" + number(py(b.low[s])) + "V" + number(py(b.high[s])) + "V" + number(py(b.last[s]));
      d += "H" + number(xe);
      open = true;
    }
    svg += "<path " + style + " d=\"" + d + "\"/>\n";
    const double ly = kTop + 12 + 16 * static_cast<double>(k), lx = left + plotWidth + 12;
    svg += "<line x1=\"" + number(lx) + "\" x2=\"" + number(lx + 24) + "\" y1=\"" + number(ly - 4) +
           "\" y2=\"" + number(ly - 4) + "\" " + style + "/>\n";
    svg += text(lx + 30, ly, cut(series_[s], 24), "start", kFont, (" fill=\"" + colour + "\"").c_str());
  }

  // The lanes, on the same x axis as the chart.
  double y = lanesTop;
  auto lane = [&](double rowY, auto&& isSet) {
    std::string out;
    for (const Segment& s : segments)
      out += "<rect x=\"" + number(s.p0) + "\" y=\"" + number(rowY) + "\" width=\"" + number(s.p1 - s.p0) +
             "\" height=\"" + number(kLaneHeight - 2) + "\" fill=\"#f2f2f2\"/>\n";
    // One bar for each run of set buckets within a segment.
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
      if (!isSet(buckets_[i])) continue;
      std::size_t j = i;
      while (j + 1 < buckets_.size() && segmentOf[j + 1] == segmentOf[i] && isSet(buckets_[j + 1])) ++j;
      // The width is at least 1 pixel, so that a bit set for one cycle of a long replay still
      // shows.
      const double x0 = px(segmentOf[i], starts[i]), x1 = px(segmentOf[j], ends[j]);
      out += "<rect x=\"" + number(x0) + "\" y=\"" + number(rowY) + "\" width=\"" +
             number(std::max(1.0, x1 - x0)) + "\" height=\"" + number(kLaneHeight - 2) +
             "\" fill=\"#d62728\"/>\n";
      // Together with the loop's ++i this goes on after the run; without it the run's later
      // buckets would be drawn again.
      i = j;
    }
    return out;
  };
  if (bitOutputs) {
    svg += text(left, y - 6, "outputs at 0 or one level");
    for (std::size_t s = 0; s < series_.size(); ++s) {
      if (!bitOutput[s]) continue;
      svg += text(left - 6, y + 11, cut(series_[s], 16), "end");
      // A bucket counts as set if the level occurs in it at all. The only other value is 0, so a
      // positive level is the bucket's high and a negative one its low, hence the two tests.
      svg += lane(y, [&](const Bucket& b) { return b.high[s] == level_[s] || b.low[s] == level_[s]; });
      y += kLaneHeight;
    }
    y += 30;
  }
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    svg += text(left, y - 6, cut(lanes_[l], 40) + " bits (those ever set)");
    for (int bit : laneBits[l]) {
      svg += text(left - 6, y + 11, std::to_string(bit), "end");
      svg += lane(y, [&](const Bucket& b) { return ((b.set[l] >> bit) & 1u) != 0; });
      y += kLaneHeight;
    }
    y += 30;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace host
