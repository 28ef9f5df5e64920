// The plot's geometry: values drawn as steps the right way up, round
// ticks on an axis that fits the values (a log one where they span orders
// of magnitude), a time-of-day axis with its breaks, lines for readings and
// lanes for bits, every label inside the picture and valid XML.
#include "host/replay/plot/svg_plot.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <regex>

#include "host/replay/plot/svg_text.h"
#include "tests/host/replay/svg_test_support.h"

namespace {

using host::replay::SvgPlot;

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
      {0, 4294967295.0, {"0", "1e+09", "2e+09", "3e+09", "4e+09"}, {"5e+09"}},
      {-0.004, 0.011, {"0", "0.005", "0.010"}, {"-0.005", "0.015"}},
      // The axis ends near the values, not a whole step beyond them.
      {-4, 2000, {"0", "500", "1000", "1500", "2000"}, {"-500", "2500"}},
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
    EXPECT_EQ(svg.find("log scale"), std::string::npos);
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

// A value that dwarfs the others puts the y axis on a log scale, so that
// the others do not lie flat at 0.
TEST(SvgPlot, ValuesOfManyOrdersOfMagnitudeGetALogScale) {
  SvgPlot plot({"E"}, 1, {}, false);
  const double values[] = {-2, 0, 1, 2, 5, 1048576, 4294967295.0};
  for (int c = 0; c < 7; ++c) plot.add(c, {values[c]}, {});
  const std::string svg = plot.render("log");
  EXPECT_TRUE(hasText(svg, "y: log scale")) << svg;
  EXPECT_TRUE(hasText(svg, "1e+09"));
  EXPECT_TRUE(hasText(svg, "0"));
  const auto v = svgtest::pathVertices(svg, 0);
  ASSERT_EQ(v.size(), 14u);
  // 0, 1, 2 and 5 stand apart, each above the one before (on a linear
  // scale they would lie within a thousandth of a pixel).
  EXPECT_GT(v[2].second - v[4].second, 3);
  EXPECT_GT(v[4].second - v[6].second, 3);
  EXPECT_GT(v[6].second - v[8].second, 3);
  expectTextsInside(svg);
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
    std::size_t bars = 0;
    for (std::size_t at = 0; (at = svg.find("fill=\"#d62728\"", at)) != std::string::npos; ++at) ++bars;
    EXPECT_EQ(bars, 2u) << c.label;
  }
  SvgPlot midnight({"IN1"}, 1, {}, true);
  for (int s = -10; s <= 10; ++s) midnight.add(day + s, {1}, {});
  EXPECT_TRUE(hasText(midnight.render("midnight"), "00:00:00"));
}

// Rows beyond the buckets merge pairwise; a row without a value leaves the
// last value of its bucket as it was.
TEST(SvgPlot, MergedBucketsKeepTheirLastValue) {
  SvgPlot plot({"IN1"}, 1, {}, false);
  for (int r = 0; r < 4 * static_cast<int>(SvgPlot::kBuckets); ++r)
    plot.add(r, {r % 2 ? NAN : static_cast<double>(r % 8)}, {});
  const std::string svg = plot.render("merged");
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  const auto v = svgtest::pathVertices(svg, 0);
  ASSERT_GT(v.size(), 4u);
  // Each bucket of four rows holds 0 or 4 then 2 or 6: it ends on 2 or 6, not on the empty row.
  EXPECT_LT(v[v.size() - 2].second, v[1].second);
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

}  // namespace
