// The plot's geometry: values drawn as steps the right way up, values off
// the scale in bands of their own, round ticks in one notation on an axis
// that keeps small values readable beside a few large ones, a time-of-day
// axis with its breaks, lines for readings and lanes for bits named after
// their channels, a reference beside the outputs that leave it, every label
// inside the picture and valid XML.
#include "host/replay/plot/svg_plot.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <regex>
#include <set>

#include "host/replay/plot/svg_text.h"
#include "host/replay/sinks/plot_sink.h"
#include "tests/host/replay/svg_test_support.h"

namespace {

using host::replay::PlotSink;
using host::replay::PlotValue;
using host::replay::SvgPlot;

constexpr double kBottom = SvgPlot::kTop + SvgPlot::kChartHeight;
const std::string kThin = "\xE2\x80\x89";  // the thin space between groups of digits

void expectTextsInside(const std::string& svg) {
  const double width = svgtest::number(svg, "width"), height = svgtest::number(svg, "height");
  for (const auto& t : svgtest::texts(svg)) {
    EXPECT_GE(t.left, 0) << t.content;
    EXPECT_LE(t.right, width) << t.content;
    EXPECT_GT(t.y, 10) << t.content;
    EXPECT_LE(t.y, height) << t.content;
  }
}

bool hasText(const std::string& svg, const std::string& content) {
  for (const auto& t : svgtest::texts(svg))
    if (t.content == content) return true;
  return false;
}

const svgtest::Text* findText(const std::vector<svgtest::Text>& texts, const std::string& content) {
  for (const auto& t : texts)
    if (t.content == content) return &t;
  return nullptr;
}

// The labels of the y axis: the texts ending left of the chart beside it.
std::vector<std::string> yLabels(const std::string& svg) {
  std::vector<std::string> labels;
  for (const auto& t : svgtest::texts(svg))
    if (t.anchor == "end" && t.y > SvgPlot::kTop && t.y < kBottom + 5) labels.push_back(t.content);
  return labels;
}

// The y at which the labelled tick of the y axis stands.
double tickY(const std::string& svg, const std::string& label) {
  for (const auto& t : svgtest::texts(svg))
    if (t.anchor == "end" && t.content == label && t.y < kBottom + 5) return t.y - 4;
  return NAN;
}

// The bars of the lanes: filled rectangles of a lane's height, not its background.
std::vector<svgtest::Attributes> laneBars(const std::string& svg) {
  std::vector<svgtest::Attributes> bars;
  for (const auto& r : svgtest::elements(svg, "rect"))
    if (r.count("height") && r.at("height") == "12.0" && r.at("fill") != "#f2f2f2") bars.push_back(r);
  return bars;
}

// A sink of one cycle per row, each of a value per input and output.
struct SinkRun {
  PlotSink sink;
  SinkRun(std::vector<std::string> inputs, std::vector<std::string> outputs, std::vector<unsigned> lanes,
          std::vector<unsigned> channels)
      : sink(std::move(inputs), std::move(outputs), std::move(lanes), false) {
    host::replay::ScenarioLayout layout;
    layout.channels = std::move(channels);
    host::text::Failure failure;
    EXPECT_TRUE(sink.begin(layout, failure));
  }
  void add(const std::vector<frame::PinValue>& inputs, const std::vector<frame::PinValue>& outputs) {
    host::replay::ScenarioCycle cycle;
    cycle.index = cycles++;
    host::text::Failure failure;
    EXPECT_TRUE(sink.add(cycle, inputs, outputs, failure));
  }
  std::size_t cycles = 0;
};

frame::PinValue pin(long double v) { return frame::fromLongDouble(v); }

TEST(SvgPlot, ValuesAreStepsTheRightWayUpOnWholeCycles) {
  SvgPlot plot({"IN1", "OUT1"}, 1, {}, false);
  const double in[] = {1, 1, 3, 3, 2, 2, 2}, out[] = {1, 1, 1, 3, 3, 2, 2};
  for (int c = 0; c < 7; ++c) plot.add(c, {in[c], out[c]}, {});
  const std::string svg = plot.render("steps");
  const auto input = svgtest::pathVertices(svg, 0);
  // M at cycle 0, then per cycle: a vertical edge (V) and a hold (H).
  ASSERT_EQ(input.size(), 1 + 2 * 7u - 1) << svg;
  const double cycleWidth = input[1].first - input[0].first;
  ASSERT_GT(cycleWidth, 0);
  for (std::size_t i = 1; i < input.size(); ++i) {
    if (i % 2 == 1) {
      EXPECT_NEAR(input[i].first - input[i - 1].first, cycleWidth, 0.11) << "a hold is one cycle wide";
    } else {
      EXPECT_EQ(input[i].first, input[i - 1].first) << "a change is a vertical edge";
    }
  }
  // The edge where IN1 goes from 1 to 3 stands at the start of cycle 2, and 3 is drawn higher.
  EXPECT_NEAR(input[4].first, input[0].first + 2 * cycleWidth, 0.2);
  EXPECT_LT(input[4].second, input[3].second);
  EXPECT_LT(input[4].second, input[8].second);  // 3 above 2
  EXPECT_LT(input[8].second, input[0].second);  // 2 above 1
  // Whole cycles on the x axis, a round step on the y axis.
  for (const char* tick : {"0", "1", "2", "3", "4", "5", "6", "7"}) EXPECT_TRUE(hasText(svg, tick)) << tick;
  for (const auto& t : svgtest::texts(svg))
    if (t.y == SvgPlot::kTop + SvgPlot::kChartHeight + 18) {
      EXPECT_EQ(t.content.find('.'), std::string::npos) << t.content;
    }
  for (const char* tick : {"1.0", "1.5", "2.0", "2.5", "3.0"}) EXPECT_TRUE(hasText(svg, tick)) << tick;
  expectTextsInside(svg);
}

TEST(SvgPlot, TicksAreRoundWhateverTheRange) {
  struct Case {
    double low, high;
    std::vector<std::string> ticks, absent;
  } cases[] = {
      {23.1, 23.49, {"23.1", "23.2", "23.3", "23.4", "23.5"}, {"23.0", "23.6"}},
      {-1.7e308, 1.79e308, {"0"}, {}},
      {0,
       4294967295.0,
       {"0", "1" + kThin + "000" + kThin + "000" + kThin + "000",
        "4" + kThin + "000" + kThin + "000" + kThin + "000"},
       {"5" + kThin + "000" + kThin + "000" + kThin + "000", "1e+09", "1e9"}},
      {-0.004, 0.011, {"0", "0.005", "0.010"}, {"-0.005", "0.015"}},
      // The axis ends near the values, not a whole step beyond them.
      {-100, 2000, {"0", "500", "1000", "1500", "2000"}, {"-500", "2500"}},
  };
  for (const auto& c : cases) {
    SvgPlot plot({"IN1"}, 1, {}, false);
    plot.add(0, {c.low}, {});
    plot.add(1, {c.high}, {});
    const std::string svg = plot.render("range");
    for (const auto& tick : c.ticks) EXPECT_TRUE(hasText(svg, tick)) << c.low << " " << tick;
    for (const auto& tick : c.absent) EXPECT_FALSE(hasText(svg, tick)) << c.low << " " << tick;
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    EXPECT_EQ(svg.find("logarithmic"), std::string::npos) << c.low;
    const auto v = svgtest::pathVertices(svg, 0);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_LT(v[2].second, v[0].second) << c.low << " to " << c.high << " is drawn rising";
    EXPECT_GE(v[2].second, SvgPlot::kTop);
    EXPECT_LE(v[0].second, SvgPlot::kTop + SvgPlot::kChartHeight);
    EXPECT_GT(v[0].second, SvgPlot::kTop + 0.9 * SvgPlot::kChartHeight)
        << c.low << ": the lowest value near the bottom";
    expectTextsInside(svg);
  }
  // A few cycles: still only whole ones on a cycle axis, whatever the count.
  for (int n = 2; n <= 40; ++n) {
    SvgPlot few({"IN1"}, 1, {}, false);
    for (int c = 0; c < n; ++c) few.add(c, {static_cast<double>(c)}, {});
    // Labels are written without decimals: a fractional tick shows as a
    // label repeated or out of step.
    std::vector<std::string> labels;
    for (const auto& t : svgtest::texts(few.render("few")))
      if (t.y == SvgPlot::kTop + SvgPlot::kChartHeight + 18) labels.push_back(t.content);
    ASSERT_GE(labels.size(), 2u) << n;
    for (std::size_t i = 1; i < labels.size(); ++i)
      EXPECT_LT(std::stod(labels[i - 1]), std::stod(labels[i])) << n << " cycles: " << labels[i];
  }
}

// A few values that dwarf the others, parted from them by a wide gap: the
// axis is linear near 0, where the small ones lie, and logarithmic beyond,
// so that the small ones do not lie flat at 0.
TEST(SvgPlot, AFewValuesThatDwarfTheRestKeepALinearCoreForTheSmallOnes) {
  SvgPlot plot({"E"}, 1, {}, false);
  const double values[] = {-2, 0, 1, 2, 5, 1048576, 4294967295.0};
  for (int c = 0; c < 7; ++c) plot.add(c, {values[c]}, {});
  const std::string svg = plot.render("log");
  EXPECT_TRUE(hasText(svg,
                      "y: linear within \xC2\xB1"
                      "5, logarithmic beyond"))
      << svg;
  for (const char* tick : {"-2", "-1", "0", "1", "2", "3", "4", "5"}) EXPECT_TRUE(hasText(svg, tick)) << tick;
  EXPECT_TRUE(hasText(svg, "1" + kThin + "000" + kThin + "000"));
  const auto v = svgtest::pathVertices(svg, 0);
  ASSERT_EQ(v.size(), 14u);
  // 0, 1, 2 and 5 stand apart, each above the one before, evenly in the
  // linear core (on a linear scale they would lie within a thousandth of a
  // pixel), each at its tick.
  const double unit = v[2].second - v[4].second;
  EXPECT_GT(unit, 12);
  EXPECT_NEAR(v[4].second - v[6].second, unit, 0.2);
  EXPECT_NEAR(v[6].second - v[8].second, 3 * unit, 0.3);
  EXPECT_NEAR(v[0].second, tickY(svg, "-2"), 0.2);
  EXPECT_NEAR(v[8].second, tickY(svg, "5"), 0.2);
  EXPECT_LT(v[12].second, v[10].second);  // the largest above the next
  // The core's edge is marked across the chart, dashed.
  bool edge = false;
  for (const auto& line : svgtest::elements(svg, "line"))
    edge |= line.count("stroke-dasharray") && line.at("stroke-dasharray") == "6 3" &&
            std::fabs(std::stod(line.at("y1")) - tickY(svg, "5")) < 0.2;
  EXPECT_TRUE(edge);
  expectTextsInside(svg);
}

// Which scale an axis takes: linear, unless a tenth or more of the values
// would lie within a fiftieth of its span of 0 (flat at 0); then a linear
// core to the largest small value where a gap of a hundredfold parts them
// from the large ones, else a core of the smallest value's decade with the
// decades beyond logarithmic.
TEST(SvgPlot, TheScaleKeepsSmallValuesReadableBesideAFewLargeOnes) {
  auto repeat = [](std::vector<double> values, int times) {
    std::vector<double> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), values.begin(), values.end());
    return out;
  };
  auto join = [](std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::string what;
    std::vector<double> values;
    std::string core;             // the core's edge in the note, "" for a linear axis
    double small = 0, other = 0;  // two of the values, which must stand 12 pixels apart or more
  } cases[] = {
      {"held readings beside +-1000", {21.5, 1, 5, 320, 1000, -1000, 22, 5, 1, 400}, "1", 1, 5},
      {"rounding cases beside 2^32", {-2, -1.5, -0.5, 0, 0.5, 1, 2.5, 5, 1048576, 4294967295.0}, "5", 0, 1},
      {"a gap of a hundredfold", join(repeat({1, 2, 5}, 4), {500}), "5", 1, 2},
      {"a gap just short of it", join(repeat({1, 2, 5}, 4), {499}), "1", 1, 5},
      {"a tenth of the values flat", join(repeat({1000}, 90), repeat({1}, 10)), "1", 1, 1000},
      {"fewer than a tenth flat", join(repeat({1000}, 92), repeat({1}, 8)), "", 0, 0},
      {"within a fiftieth of the span", join(repeat({1000}, 5), repeat({19}, 5)), "10", 19, 1000},
      {"beyond a fiftieth of it", join(repeat({1000}, 5), repeat({21}, 5)), "", 0, 0},
      {"values at 0 are not flat", repeat({0, 1e6}, 5), "", 0, 0},
      {"a narrow range far from 0", {23.1, 23.3, 23.49}, "", 0, 0},
  };
  for (const auto& c : cases) {
    SvgPlot plot({"IN1"}, 1, {}, false);
    for (std::size_t i = 0; i < c.values.size(); ++i) plot.add(static_cast<double>(i), {c.values[i]}, {});
    const std::string svg = plot.render(c.what);
    if (c.core.empty()) {
      EXPECT_EQ(svg.find("logarithmic"), std::string::npos) << c.what;
      continue;
    }
    EXPECT_TRUE(hasText(svg, "y: linear within \xC2\xB1" + c.core + ", logarithmic beyond")) << c.what << svg;
    // The M of row 0, then a V and an H for each row.
    const auto v = svgtest::pathVertices(svg, 0);
    ASSERT_EQ(v.size(), 2 * c.values.size()) << c.what;
    auto yOf = [&](double value) {
      const auto at =
          static_cast<std::size_t>(std::find(c.values.begin(), c.values.end(), value) - c.values.begin());
      return v[2 * at].second;
    };
    EXPECT_GE(yOf(c.small) - yOf(c.other), 12) << c.what << ": " << c.small << " and " << c.other;
    expectTextsInside(svg);
  }
}

// Lines for every reading, an output at 0 among them; lanes for bit
// outputs (0 and 5 where their input is not) and alarm words.
TEST(SvgPlot, ReadingsAreLinesAndBitsAreLanes) {
  SvgPlot plot({"IN1", "IN2", "OUT1", "OUT2", "OUT3", "D1", "OUT9"}, 2, {"Meldung"}, false,
               {0, 1, 0, 1, 1002, 1003, 1004});
  for (int c = 0; c < 6; ++c) {
    const double reading = 21.5 + c, bitInput = c % 2 ? 5 : 0;
    // OUT1 holds 21.5; OUT2 follows a 0-or-5 input; OUT3 and OUT9 stay 0; D1 is a bit.
    plot.add(c, {reading, bitInput, 21.5, bitInput, 0, c % 3 ? 5.0 : 0.0, 0}, {c > 2 ? 3u : 0u});
  }
  const std::string svg = plot.render("kinds");
  for (const char* legend : {"IN1", "IN2", "OUT1", "OUT2", "OUT3, OUT9 at 0"})
    EXPECT_TRUE(hasText(svg, legend)) << legend;
  EXPECT_FALSE(hasText(svg, "OUT3"));
  EXPECT_TRUE(hasText(svg, "bit outputs (set at 5)"));
  EXPECT_TRUE(hasText(svg, "D1"));
  EXPECT_TRUE(hasText(svg, "Meldung bits (those ever set)"));
  // IN1, IN2, OUT1, OUT2 and one line for the two outputs at 0.
  EXPECT_EQ(svgtest::pathVertices(svg, 5).size(), 0u);
  EXPECT_FALSE(svgtest::pathVertices(svg, 4).empty());
  expectTextsInside(svg);
}

TEST(SvgPlot, ATimeAxisShowsTheTimeOfDayAndBreaksWhereTheClockGoesBack) {
  // 2026-10-25 01:59:58 to 02:59:59.5, then the clock set back to 02:00:00.
  const double day = 20751 * 86400.0;
  const double times[] = {day + 7198,    day + 7198.5, day + 7199, day + 10799,
                          day + 10799.5, day + 7200,   day + 7201};
  SvgPlot plot({"IN1"}, 1, {"Meldung"}, true);
  for (int i = 0; i < 7; ++i) plot.add(times[i], {static_cast<double>(i)}, {i >= 5 ? 1u : 0u});
  const std::string svg = plot.render("time");
  EXPECT_TRUE(hasText(svg, "01:59:58")) << svg;
  EXPECT_TRUE(hasText(svg, "02:59:59"));
  EXPECT_TRUE(hasText(svg, "02:00:00"));
  EXPECT_TRUE(hasText(svg, "clock set back 1 h"));
  EXPECT_TRUE(hasText(svg, "1 h later"));
  EXPECT_TRUE(hasText(svg, "local time on 2026-10-25"));
  // The line runs forward only: no vertex left of the one before.
  const auto v = svgtest::pathVertices(svg, 0);
  ASSERT_FALSE(v.empty());
  for (std::size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i].first, v[i - 1].first);
  // The dashed lines of the breaks leave the axis labels alone.
  const std::regex dashed(
      "<line x1=\"[^\"]*\" x2=\"[^\"]*\" y1=\"([^\"]*)\" y2=\"([^\"]*)\"[^>]*stroke-dasharray");
  int breaks = 0;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), dashed); m != std::sregex_iterator();
       ++m, ++breaks) {
    const double top = std::stod((*m)[1]), bottom = std::stod((*m)[2]);
    EXPECT_TRUE(bottom <= SvgPlot::kTop + SvgPlot::kChartHeight ||
                top > SvgPlot::kTop + SvgPlot::kChartHeight + 40)
        << top << " to " << bottom;
  }
  EXPECT_EQ(breaks, 4);  // two breaks, each through the chart and the lanes
  expectTextsInside(svg);
}

// What breaks the time axis and what a break reads: a pause longer than a
// minute and many cycles, or the clock set back; never a repeated time or a
// short pause. Midnight has its label.
TEST(SvgPlot, BreaksAreLongPausesOrTheClockSetBackAndReadAsDurations) {
  const double day = 20751 * 86400.0;
  struct Case {
    std::vector<double> times;
    std::string label;  // "" for no break
  } cases[] = {
      {{0, 1, 2, 92, 93}, "1 min 30 s later"},
      {{0, 1, 2, 122, 123}, "2 min later"},
      {{0, 1, 10799.1, 10800.1}, "3 h later"},
      {{100, 101, 41, 42}, "clock set back 1 min"},
      {{100, 101, 88.5, 89.5}, "clock set back 12.5 s"},
      {{100, 101, 89, 90}, "clock set back 12 s"},
      {{100, 101, 41.06, 42.06}, "clock set back 59.9 s"},
      {{100, 101, 41.04, 42.04}, "clock set back 1 min"},  // 59.96 s, never "60.0 s"
      {{0, 1, 3600.4, 3601.4}, "59 min 59 s later"},
      {{0, 1, 3600.6, 3601.6}, "1 h later"},
      {{0, 1, 5401, 5402}, "1 h 30 min later"},
      {{0, 0.5, 1, 2, 2.5, 3}, ""},       // a pause of two cycles
      {{0, 1, 1, 2, 3}, ""},              // a time repeated
      {{0, 1, 2, 60, 61}, ""},            // a minute is no break yet
      {{0, 60, 120, 300, 360, 420}, ""},  // three cycles of a minute
  };
  for (const auto& c : cases) {
    SvgPlot plot({"IN1"}, 1, {"Meldung"}, true);
    for (double t : c.times) plot.add(day + 36000 + t, {1}, {1u});
    const std::string svg = plot.render("breaks");
    bool any = false;
    for (const auto& t : svgtest::texts(svg))
      any |= t.content.find(" later") != std::string::npos || t.content.rfind("clock set back", 0) == 0;
    if (c.label.empty()) {
      EXPECT_FALSE(any) << c.times.size() << svg;
      continue;
    }
    EXPECT_TRUE(hasText(svg, c.label)) << c.label << svg;
    // A lane's bar stops at the break: one bar per segment.
    EXPECT_EQ(laneBars(svg).size(), 2u) << c.label;
  }
  SvgPlot midnight({"IN1"}, 1, {}, true);
  for (int s = -10; s <= 10; ++s) midnight.add(day + s, {1}, {});
  EXPECT_TRUE(hasText(midnight.render("midnight"), "00:00:00"));
}

// Rows beyond the buckets merge pairwise; a NaN row, drawn on the NaN row,
// leaves the last value of its bucket as it was.
TEST(SvgPlot, MergedBucketsKeepTheirLastValue) {
  SvgPlot plot({"IN1"}, 1, {}, false);
  for (int r = 0; r < 4 * static_cast<int>(SvgPlot::kBuckets); ++r)
    plot.add(r, {r % 2 ? NAN : static_cast<double>(r % 8)}, {});
  const std::string svg = plot.render("merged");
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  const auto v = svgtest::pathVertices(svg, 0);
  ASSERT_GT(v.size(), 4u);
  // Each bucket of four rows holds 0 or 4 then 2 or 6, in turn: it is held
  // at 2 or 6, its last value, not at the first one nor on the NaN row.
  EXPECT_LT(v[v.size() - 2].second, v[1].second);
  std::vector<double> holds;  // the y of each bucket's hold, where x moves on
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i].first != v[i - 1].first) holds.push_back(v[i].second);
  ASSERT_EQ(holds.size(), SvgPlot::kBuckets);
  EXPECT_LT(holds[0], v[0].second) << "2 above the bucket's first value, 0";
  EXPECT_LT(holds[1], holds[0]) << "6 above 2";
  for (std::size_t i = 2; i < holds.size(); ++i) EXPECT_EQ(holds[i], holds[i % 2]) << i;
  const auto nans = svgtest::pathVertices(svg, 1);
  ASSERT_EQ(nans.size(), 2u);  // one stretch along the NaN row
  EXPECT_EQ(nans[0].second, kBottom - SvgPlot::kBand / 2);
}

// In a long scenario whatever one row showed survives the merges, wherever
// it lies in its bucket: a spike, a dip, an infinity, a NaN.
TEST(SvgPlot, MergedBucketsKeepEveryRowsExtremes) {
  const int rows = 8 * static_cast<int>(SvgPlot::kBuckets);
  struct Case {
    int row;
    double value;
  } cases[] = {{0, 100},       {1, 100},        {2, -100},        {3, -100},     {4095, 100},
               {4097, -100},   {rows - 2, 100}, {rows - 1, -100}, {6, INFINITY}, {4099, INFINITY},
               {5, -INFINITY}, {7, NAN},        {4096, NAN}};
  for (const auto& c : cases) {
    // IN2 and IN3 hold the spike's and the dip's level throughout.
    SvgPlot plot({"IN1", "IN2", "IN3"}, 3, {}, false);
    for (int r = 0; r < rows; ++r) plot.add(r, {r == c.row ? c.value : 0.0, 100.0, -100.0}, {});
    const std::string svg = plot.render("spikes");
    const auto in1 = svgtest::pathVertices(svg, 0);
    ASSERT_FALSE(in1.empty());
    double top = in1[0].second, bottom = top;
    for (const auto& p : in1) top = std::min(top, p.second), bottom = std::max(bottom, p.second);
    if (std::isnan(c.value)) {
      const auto nans = svgtest::pathVertices(svg, 1);
      ASSERT_EQ(nans.size(), 2u) << c.row;
      EXPECT_EQ(nans[0].second, kBottom - SvgPlot::kBand / 2) << c.row;
      EXPECT_GE(nans[1].first - nans[0].first, 3) << c.row << ": one NaN among many rows stays visible";
      continue;
    }
    const double level = std::isinf(c.value) ? (c.value > 0 ? SvgPlot::kTop + SvgPlot::kBand / 2
                                                            : kBottom - SvgPlot::kBand / 2)
                                             : svgtest::pathVertices(svg, c.value > 0 ? 1 : 2)[0].second;
    EXPECT_EQ(c.value > 0 ? top : bottom, level) << c.row << " " << c.value;
  }
}

TEST(SvgPlot, NamesAreEscapedAndCutWithOneEllipsis) {
  SvgPlot plot({"A & B <1>", "\"q\""}, 2, {"x&y"}, false);
  plot.add(0, {1, 2}, {1u});
  const std::string svg = plot.render("R&D");
  EXPECT_NE(svg.find("A &amp; B &lt;1&gt;"), std::string::npos);
  EXPECT_NE(svg.find("R&amp;D"), std::string::npos);
  EXPECT_NE(svg.find("x&amp;y"), std::string::npos);
  for (std::size_t at = 0; (at = svg.find('&', at)) != std::string::npos; ++at) {
    const std::string entity = svg.substr(at, svg.find(';', at) - at + 1);
    EXPECT_TRUE(entity == "&amp;" || entity == "&lt;" || entity == "&gt;" || entity == "&quot;") << entity;
  }
  using host::replay::svg::cut;
  EXPECT_EQ(cut("abcdef", 6), "abcdef");
  EXPECT_EQ(cut("abcdefg", 6), "abcde\xE2\x80\xA6");
  EXPECT_EQ(cut("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 3), "\xC3\xA4\xC3\xB6\xE2\x80\xA6");
}

TEST(SvgPlot, LongNamesAndManyLanesStayInsideThePicture) {
  const std::string longName(300, 'W');
  SvgPlot plot({longName, "OUT\xC3\xA4"}, 1, {longName}, false);
  for (int c = 0; c < 3000; ++c)
    plot.add(c, {std::sin(c / 100.0) * 1e6, c % 7 == 0 ? 5.0 : 0.0}, {0xFFFFFFFFu});
  const std::string svg = plot.render(longName + longName);
  expectTextsInside(svg);
  EXPECT_NE(svg.find("OUT\xC3\xA4"), std::string::npos);
}

// A value that is not finite, or lies beyond the range of a double, is
// drawn in a band of its own at the chart's edge (+inf above, -inf below,
// NaN on its row at the bottom), labelled, while the output that held the
// last reading stays on the chart. The largest double is still on the
// chart.
TEST(PlotSink, ValuesOffTheScaleAreDrawnInBandsOfTheirOwn) {
  const double top = SvgPlot::kTop + SvgPlot::kBand / 2, bottom = kBottom - SvgPlot::kBand / 2;
  const frame::PinValue beyondMax = pin(static_cast<long double>(DBL_MAX) * (1 + 0x1p-60L));
  struct Case {
    std::string what;
    frame::PinValue value;
    std::string band;  // the band's label as the SVG writes it, "" for a value on the chart
    double y;          // where the value is drawn, in a band
  } cases[] = {
      {"+inf", pin(INFINITY), "+inf", top},
      {"-inf", pin(-INFINITY), "-inf", bottom},
      {"1e400", pin(1e400L), "&gt;1.79e308", top},
      {"-1e400", pin(-1e400L), "&lt;-1.79e308", bottom},
      {"just beyond the largest double", beyondMax, "&gt;1.79e308", top},
      {"the largest double", pin(DBL_MAX), "", 0},
      {"the most negative double", pin(-DBL_MAX), "", 0},
      {"a quiet NaN", pin(NAN), "NaN", bottom},
      {"a signalling NaN", frame::makePinValue(false, 0x7FFF, 0x8000000000000001u), "NaN", bottom},
      {"a pseudo-NaN", frame::makePinValue(false, 0x7FFF, 0x4000000000000000u), "NaN", bottom},
      {"an unnormal", frame::makePinValue(false, 0x4000, 0x0000000000000001u), "NaN", bottom},
  };
  for (const auto& c : cases) {
    // The reading goes off the scale at cycle 1; the output holds 1.
    SinkRun run({"IN1"}, {"OUT1"}, {}, {0});
    for (const auto& reading : {pin(1), c.value, pin(1)}) run.add({reading}, {pin(1)});
    const std::string svg = run.sink.render(c.what);
    const auto in1 = svgtest::pathVertices(svg, 0);
    std::vector<std::string> bands;
    for (const char* label : {"+inf", "-inf", "&gt;1.79e308", "&lt;-1.79e308", "NaN"})
      if (hasText(svg, label)) bands.push_back(label);
    if (c.band.empty()) {
      EXPECT_TRUE(bands.empty()) << c.what << ": " << bands.front();
      ASSERT_EQ(in1.size(), 6u) << c.what;
      EXPECT_GT(in1[1].second, SvgPlot::kTop + 10) << c.what;
      EXPECT_LT(in1[1].second, kBottom - 10) << c.what;
      continue;
    }
    ASSERT_EQ(bands, std::vector<std::string>{c.band}) << c.what;
    EXPECT_NEAR(tickY(svg, c.band), c.y, 0.1) << c.what << ": the label beside its band";
    if (c.band == "NaN") {
      // The line breaks; the NaN lies on its row for the cycle.
      ASSERT_EQ(in1.size(), 4u) << c.what;
      const auto nans = svgtest::pathVertices(svg, 1);
      ASSERT_EQ(nans.size(), 2u) << c.what;
      EXPECT_EQ(nans[0].second, c.y);
      EXPECT_EQ(nans[0].first, in1[1].first) << c.what << ": from the end of cycle 0";
      EXPECT_EQ(nans[1].first, in1[2].first) << c.what << ": to the start of cycle 2";
    } else {
      ASSERT_EQ(in1.size(), 6u) << c.what;
      EXPECT_EQ(in1[2].second, c.y) << c.what;
    }
    // OUT1 stays on the chart at 1, where IN1 is before and after.
    const auto out1 = svgtest::pathVertices(svg, c.band == "NaN" ? 2 : 1);
    ASSERT_FALSE(out1.empty()) << c.what;
    for (const auto& p : out1) EXPECT_EQ(p.second, in1[0].second) << c.what;
    expectTextsInside(svg);
  }
  // Both at the bottom: -inf above the NaN row, each in its own band.
  SinkRun both({"IN1"}, {"OUT1"}, {}, {0});
  for (const auto& reading : {pin(1), pin(-INFINITY), pin(NAN), pin(INFINITY)}) both.add({reading}, {pin(1)});
  const std::string svg = both.sink.render("both");
  EXPECT_NEAR(tickY(svg, "NaN"), bottom, 0.1);
  EXPECT_NEAR(tickY(svg, "-inf"), bottom - SvgPlot::kBand, 0.1);
  EXPECT_NEAR(tickY(svg, "+inf"), top, 0.1);
}

// Tick labels of one axis share one notation: plain decimals (grouped by
// thin spaces where a tick reaches 10 000) while every tick is below 1e10
// and needs at most six decimals, else scientific for every tick but 0;
// 0 is labelled wherever the axis spans it.
TEST(SvgPlot, TickLabelsOfAnAxisShareOneNotationAndLabel0) {
  const std::string million = "1" + kThin + "000" + kThin + "000";
  struct Case {
    std::vector<double> values;
    bool scientific;
    std::vector<std::string> labels;
  } cases[] = {
      {{0, 4294967295.0}, false, {"0", "1" + kThin + "000" + kThin + "000" + kThin + "000"}},
      {{-1.7e308, 1.79e308}, true, {"-1e308", "0", "1e308"}},
      {{0, 2e10}, true, {"0", "5e9", "1e10", "1.5e10", "2e10"}},
      {{-3e-7, 2e-7}, true, {"-2e-7", "0", "2e-7"}},
      {{0, 0.00002}, false, {"0", "0.000005", "0.000020"}},
      {{-2, -1, 0, 1, 5, 1048576, 4294967295.0}, false, {"-2", "0", "5", "10" + kThin + "000", million}},
      {{-20000, 50000}, false, {"0", "-20" + kThin + "000", "40" + kThin + "000"}},
      {{-1.2, 0.3, 0.9}, false, {"-1.0", "-0.5", "0", "0.5"}},
  };
  for (const auto& c : cases) {
    SvgPlot plot({"IN1"}, 1, {}, false);
    for (std::size_t i = 0; i < c.values.size(); ++i) plot.add(static_cast<double>(i), {c.values[i]}, {});
    const std::string svg = plot.render("notation");
    const auto labels = yLabels(svg);
    ASSERT_GE(labels.size(), 3u) << c.values.back();
    for (const auto& label : c.labels)
      EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end())
          << c.values.back() << ": " << label;
    for (const auto& label : labels)
      EXPECT_EQ(label.find('e') != std::string::npos, c.scientific && label != "0")
          << c.values.back() << ": " << label;
    expectTextsInside(svg);
  }
}

// Outputs at 0 throughout, on channels without an input drawn, share one
// legend entry: a run of three or more as "A to C", fewer or gaps listed;
// one alone, or one with its own input, keeps its own entry.
TEST(SvgPlot, OutputsAt0ShareOneLegendEntry) {
  struct Case {
    std::vector<double> outputs;  // OUT1 to OUTn; OUT1 is on IN1's channel
    std::string label;            // "" for none shared
    std::vector<std::string> ownEntries;
  } cases[] = {
      {{1, 0, 0, 0}, "OUT2 to OUT4 at 0", {"OUT1"}},
      {{1, 0, 0}, "OUT2, OUT3 at 0", {"OUT1"}},
      {{1, 0, 7, 0}, "OUT2, OUT4 at 0", {"OUT1", "OUT3"}},
      {{1, 7, 0}, "", {"OUT1", "OUT2", "OUT3"}},
      {{0, 0, 7}, "", {"OUT1", "OUT2", "OUT3"}},
      {{0, 0, 0, 7}, "OUT2, OUT3 at 0", {"OUT1", "OUT4"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names = {"IN1"};
    std::vector<std::size_t> groups = {0};
    for (std::size_t i = 0; i < c.outputs.size(); ++i) {
      names.push_back("OUT" + std::to_string(i + 1));
      groups.push_back(i == 0 ? 0 : 1000 + i);
    }
    SvgPlot plot(names, 1, {}, false, groups);
    std::vector<PlotValue> row = {2.0};
    for (double v : c.outputs) row.emplace_back(v);
    for (int cycle = 0; cycle < 3; ++cycle) plot.add(cycle, row, {});
    const std::string svg = plot.render("zeros");
    std::vector<std::string> shared;
    for (const auto& t : svgtest::texts(svg))
      if (t.content.size() > 5 && t.content.compare(t.content.size() - 5, 5, " at 0") == 0)
        shared.push_back(t.content);
    EXPECT_EQ(shared, c.label.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.label})
        << c.label;
    for (const auto& entry : c.ownEntries) EXPECT_TRUE(hasText(svg, entry)) << c.label << ": " << entry;
  }
}

// Bit i of an alarm word stands for channel i: its lane carries the
// channel's input pin name (the output's where the channel has no input,
// its number where it has neither) and the colour of the channel's line.
// A word never set has no lane, and says so.
TEST(PlotSink, AlarmLanesAreNamedAndColouredAfterTheirChannels) {
  // IN1 and IN3 are in the scenario; IN2 is not, so OUT2 has a colour of its own.
  SinkRun run({"IN1", "IN2", "IN3"}, {"OUT1", "OUT2", "OUT3", "OUT4", "Meldung", "Quiet"}, {4, 5}, {0, 2});
  // Bits 0 to 3 and 31, the sign bit of the negative word.
  const long double word = -2147483648.0L + 15;
  for (int c = 0; c < 3; ++c)
    run.add({pin(1), pin(0), pin(2)}, {pin(1), pin(7), pin(2), pin(3), pin(c == 1 ? word : 0), pin(0)});
  const std::string svg = run.sink.render("lanes");
  const auto texts = svgtest::texts(svg);
  auto legendColour = [&](const std::string& name) {
    for (const auto& t : texts)
      if (t.content == name && t.anchor == "start") return t.fill;
    return std::string("none");
  };
  const auto bars = laneBars(svg);
  ASSERT_EQ(bars.size(), 5u) << svg;
  const std::pair<std::string, std::string> lanes[] = {{"IN1", legendColour("IN1")},
                                                       {"IN2", legendColour("OUT2")},
                                                       {"IN3", legendColour("IN3")},
                                                       {"OUT4", legendColour("OUT4")},
                                                       {"bit 31", "#7f7f7f"}};
  std::set<std::string> colours;
  for (std::size_t i = 0; i < std::size(lanes); ++i) {
    const auto& [name, colour] = lanes[i];
    const svgtest::Text* label = findText(texts, name);
    if (name != "bit 31") {
      // IN1 and IN3 are legend entries too: the lane's label is the one ending left of the chart.
      for (const auto& t : texts)
        if (t.content == name && t.anchor == "end") label = &t;
    }
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->anchor, "end") << name;
    EXPECT_EQ(label->fill, colour) << name;
    EXPECT_EQ(bars[i].at("fill"), colour) << name;
    EXPECT_NEAR(std::stod(bars[i].at("y")) + 11, label->y, 0.1) << name << ": the bar on the label's row";
    colours.insert(colour);
  }
  EXPECT_EQ(colours.size(), 5u) << "each channel its own colour";
  EXPECT_TRUE(hasText(svg, "Meldung bits (those ever set)"));
  EXPECT_TRUE(hasText(svg, "Quiet bits: none ever set"));
  EXPECT_FALSE(hasText(svg, "Quiet bits (those ever set)"));
  expectTextsInside(svg);
}

// A replay checked against a reference: the reference dashed in the
// output's colour beside each output that leaves it (and only those),
// a pale row of the reference's bits under each lane that leaves it, and
// the cycles in which any output leaves it marked behind the chart.
TEST(PlotSink, TheReferenceIsDrawnBesideTheOutputsThatLeaveIt) {
  // OUT1 leaves the reference in cycles 4 and 5, OUT3 (at 0 throughout)
  // in cycle 4, the bit output D in cycle 7, the alarm word (drawn as
  // lanes, between the other outputs) in cycle 8; OUT2 and OUT4 never do.
  SinkRun run({"IN1", "IN2"}, {"OUT1", "Alarm", "OUT2", "OUT3", "OUT4", "D"}, {1}, {0, 1});
  for (int c = 0; c < 10; ++c) {
    const long double in1 = c, d = c % 2 ? 5 : 0;
    const std::vector<frame::PinValue> outputs = {pin(in1), pin(0), pin(3), pin(0), pin(0), pin(d)};
    const std::vector<frame::PinValue> reference = {pin(c == 4 || c == 5 ? in1 + 0.5L : in1),
                                                    pin(c == 8 ? 1 : 0),
                                                    pin(3),
                                                    pin(c == 4 ? 2 : 0),
                                                    pin(0),
                                                    pin(c == 7 ? 0 : d)};
    run.sink.reference(reference, {c == 4 || c == 5, c == 8, false, c == 4, false, c == 7});
    run.add({pin(in1), pin(3)}, outputs);
  }
  const std::string svg = run.sink.render("reference");
  EXPECT_TRUE(hasText(svg, "OUT1 expected"));
  EXPECT_FALSE(hasText(svg, "OUT2 expected"));
  EXPECT_TRUE(hasText(svg, "OUT3 expected"));
  EXPECT_FALSE(hasText(svg, "OUT4 expected"));
  // OUT3, at 0 but not as it should be, is not among the outputs at 0.
  EXPECT_TRUE(hasText(svg, "OUT3"));
  EXPECT_FALSE(hasText(svg, "OUT3, OUT4 at 0"));
  EXPECT_TRUE(hasText(svg, "D expected"));
  EXPECT_TRUE(hasText(svg, "IN1 expected"));  // bit 0 of the alarm word, on IN1's channel
  EXPECT_TRUE(hasText(svg, "cycles that differ"));
  // The paths: IN1, IN2, OUT1, OUT1 expected, OUT2, OUT3, OUT3 expected, OUT4.
  const auto paths = svgtest::elements(svg, "path");
  ASSERT_EQ(paths.size(), 8u);
  EXPECT_EQ(paths[3].at("stroke"), paths[2].at("stroke")) << "in the output's colour";
  EXPECT_EQ(paths[3].count("stroke-dasharray"), 1u) << "dashed";
  EXPECT_EQ(paths[2].count("stroke-dasharray"), 0u);
  const auto out1 = svgtest::vertices(paths[2].at("d")), expected = svgtest::vertices(paths[3].at("d"));
  ASSERT_EQ(out1.size(), 20u);
  ASSERT_EQ(expected.size(), 20u);
  for (std::size_t i = 0; i < out1.size(); ++i) {
    const bool off = i >= 8 && i <= 11;  // the V and H of cycles 4 and 5
    if (off)
      EXPECT_LT(expected[i].second, out1[i].second - 1) << i;
    else
      EXPECT_EQ(expected[i].second, out1[i].second) << i;
  }
  // Marks behind the chart over cycles 4 to 5 and 7 to 8, from the start of
  // the first cycle to the end of the last.
  std::vector<std::pair<double, double>> marks;
  for (const auto& r : svgtest::elements(svg, "rect"))
    if (r.count("height") && std::stod(r.at("height")) == SvgPlot::kChartHeight && r.at("fill") != "none")
      marks.emplace_back(std::stod(r.at("x")), std::stod(r.at("x")) + std::stod(r.at("width")));
  const double x0 = out1[0].first, cycle = out1[1].first - out1[0].first;
  ASSERT_EQ(marks.size(), 2u) << svg;
  EXPECT_NEAR(marks[0].first, x0 + 4 * cycle, 0.2);
  EXPECT_NEAR(marks[0].second, x0 + 6 * cycle, 0.2);
  EXPECT_NEAR(marks[1].first, x0 + 7 * cycle, 0.2);
  EXPECT_NEAR(marks[1].second, x0 + 9 * cycle, 0.2);
  // The reference's rows: D's 5 in every odd cycle but 7; the alarm word's bit 0 in cycle 8.
  std::vector<svgtest::Attributes> expectedBars;
  for (const auto& bar : laneBars(svg))
    if (bar.count("fill-opacity")) expectedBars.push_back(bar);
  ASSERT_EQ(expectedBars.size(), 5u);
  EXPECT_NEAR(std::stod(expectedBars[3].at("x")), x0 + 9 * cycle, 0.2);
  EXPECT_NEAR(std::stod(expectedBars[4].at("x")), x0 + 8 * cycle, 0.2);
  expectTextsInside(svg);

  // Without a reference, nothing of one.
  SinkRun plain({"IN1"}, {"OUT1"}, {}, {0});
  plain.add({pin(1)}, {pin(2)});
  const std::string none = plain.sink.render("plain");
  EXPECT_EQ(none.find("expected"), std::string::npos);
  EXPECT_EQ(none.find("differ"), std::string::npos);
}

}  // namespace
