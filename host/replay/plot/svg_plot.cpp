/*
 * Folds rows into buckets as they arrive and draws them as SVG on request. add puts each row into
 * the newest bucket of data_, calling merge first when a new one is due and there is no room;
 * render only reads data_ and joins the parts in drawing order, later ones on top.
 */
#include "host/replay/plot/svg_plot.h"

#include <cmath>
#include <limits>

#include "host/replay/plot/plot_emitters.h"
#include "host/replay/plot/plot_layout.h"

namespace host::replay {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

SvgPlot::SvgPlot(std::vector<std::string> series, std::size_t inputs, std::vector<std::string> lanes,
                 bool timeOfDay, std::vector<std::size_t> colours) {
  data_.series = std::move(series);
  data_.lanes = std::move(lanes);
  data_.inputs = inputs;
  data_.colours = std::move(colours);
  // True until a value disproves it: add only ever clears this flag, and only ever sets the one
  // below.
  data_.zeroOrFive.assign(data_.series.size(), true);
  data_.five.assign(data_.series.size(), false);
  data_.timeOfDay = timeOfDay;
}

void SvgPlot::add(double x, const std::vector<double>& values, const std::vector<std::uint32_t>& words) {
  auto& buckets = data_.buckets;
  if (buckets.empty() || rowsInLast_ == rowsPerBucket_) {
    // Merging here, with the last bucket full, keeps the buckets equal in rows: at row 1025, 1024
    // buckets of one row become 512 of two, and the row opens the 513th.
    if (buckets.size() == kBuckets) merge();
    const std::vector<double> none(data_.series.size(), kNaN);
    buckets.push_back(PlotData::Bucket{x, x, false, none, none, none, none,
                                       std::vector<std::uint32_t>(data_.lanes.size()),
                                       std::vector<std::uint32_t>(data_.lanes.size())});
    rowsInLast_ = 0;
  }
  PlotData::Bucket& b = buckets.back();
  b.backwards |= x < b.x1;
  b.x1 = x;
  ++rowsInLast_;
  for (std::size_t i = 0; i < data_.series.size(); ++i) {
    const double v = values[i];
    // NaN and infinities stay out of the range, but still rule an output out as a bit output.
    if (!std::isfinite(v)) {
      data_.zeroOrFive[i] = false;
      continue;
    }
    if (v != 0 && v != 5) data_.zeroOrFive[i] = false;
    if (v == 5) data_.five[i] = true;
    if (std::isnan(b.first[i])) b.first[i] = v;
    b.last[i] = v;
    if (std::isnan(b.low[i]) || v < b.low[i]) b.low[i] = v;
    if (std::isnan(b.high[i]) || v > b.high[i]) b.high[i] = v;
  }
  for (std::size_t i = 0; i < data_.lanes.size(); ++i) {
    b.set[i] |= words[i];
    b.clear[i] |= ~words[i];
  }
}

void SvgPlot::merge() {
  std::vector<PlotData::Bucket> merged;
  auto& buckets = data_.buckets;
  for (std::size_t i = 0; i + 1 < buckets.size(); i += 2) {
    PlotData::Bucket a = buckets[i];
    const PlotData::Bucket& b = buckets[i + 1];
    // Compared before x1 is overwritten, to catch a step back at the seam of the two.
    a.backwards |= b.backwards || b.x0 < a.x1;
    a.x1 = b.x1;
    for (std::size_t s = 0; s < data_.series.size(); ++s) {
      if (std::isnan(a.first[s])) a.first[s] = b.first[s];
      if (!std::isnan(b.last[s])) a.last[s] = b.last[s];
      // A NaN in b compares false and leaves a as it is; a NaN in a gives way to b.
      if (std::isnan(a.low[s]) || b.low[s] < a.low[s]) a.low[s] = b.low[s];
      if (std::isnan(a.high[s]) || b.high[s] > a.high[s]) a.high[s] = b.high[s];
    }
    for (std::size_t l = 0; l < data_.lanes.size(); ++l) {
      a.set[l] |= b.set[l];
      a.clear[l] |= b.clear[l];
    }
    merged.push_back(std::move(a));
  }
  buckets = std::move(merged);
  rowsPerBucket_ *= 2;
}

std::string SvgPlot::render(const std::string& title) const {
  const PlotLayout layout = layOut(data_);
  return emitFrame(layout, title) + emitGrid(layout) + emitBreaks(layout) + emitLines(data_, layout) +
         emitLanes(data_, layout) + "</svg>\n";
}

}  // namespace host::replay
