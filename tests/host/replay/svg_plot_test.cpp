// The plot's geometry: values drawn as steps the right way up, round
// ticks, a time-of-day axis with its breaks, every label inside the picture.
#include "host/replay/plot/svg_plot.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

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
    std::vector<std::string> ticks;
  } cases[] = {
      {23.1, 23.49, {"23.1", "23.2", "23.3", "23.4", "23.5"}},
      {-1.7e308, 1.79e308, {"0"}},
      {0, 4294967295.0, {"0", "1e+09", "2e+09", "3e+09", "4e+09", "5e+09"}},
      {-0.004, 0.011, {"-0.005", "0", "0.005", "0.010"}},
  };
  for (const auto& c : cases) {
    SvgPlot plot({"IN1"}, 1, {}, false);
    plot.add(0, {c.low}, {});
    plot.add(1, {c.high}, {});
    const std::string svg = plot.render("range");
    for (const auto& tick : c.ticks) EXPECT_TRUE(hasText(svg, tick)) << c.low << " " << tick;
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    const auto v = svgtest::pathVertices(svg, 0);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_LT(v[2].second, v[0].second) << c.low << " to " << c.high << " is drawn rising";
    EXPECT_GE(v[0].second, SvgPlot::kTop);
    EXPECT_LE(v[0].second, SvgPlot::kTop + SvgPlot::kChartHeight);
    expectTextsInside(svg);
  }
}

TEST(SvgPlot, ATimeAxisShowsTheTimeOfDayAndBreaksWhereTheClockGoesBack) {
  // 2026-10-25 01:59:58 to 02:59:59.5, then the clock set back to 02:00:00.
  const double day = 20751 * 86400.0;
  const double times[] = {day + 7198,    day + 7198.5, day + 7199, day + 10799,
                          day + 10799.5, day + 7200,   day + 7201};
  SvgPlot plot({"IN1"}, 1, {"Meldung"}, true);
  for (int i = 0; i < 7; ++i) plot.add(times[i], {static_cast<double>(i)}, {i >= 5 ? 1u : 0u});
  const std::string svg = plot.render("time");
  EXPECT_TRUE(hasText(svg, "01:59:58.000")) << svg;
  EXPECT_TRUE(hasText(svg, "02:59:59.000"));
  EXPECT_TRUE(hasText(svg, "02:00:00.000"));
  EXPECT_TRUE(hasText(svg, "clock set back 59:59.5"));
  EXPECT_TRUE(hasText(svg, "1:00:00 later"));
  EXPECT_TRUE(hasText(svg, "local time on 2026-10-25"));
  // The line runs forward only: no vertex left of the one before.
  const auto v = svgtest::pathVertices(svg, 0);
  ASSERT_FALSE(v.empty());
  for (std::size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i].first, v[i - 1].first);
  expectTextsInside(svg);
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
