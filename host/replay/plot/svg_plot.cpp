/*
 * Folds a stream of rows into at most kBuckets buckets and draws them on demand. A row with a
 * reference takes two calls: expect() holds the reference back, and the add() after it folds both
 * into the same bucket. When the buckets run out, add() halves them through merge(), and Extent
 * does the summarising at both levels. Nothing is laid out until render(), which leaves the
 * collected data unchanged.
 */
#include "host/replay/plot/svg_plot.h"

#include <cmath>

#include "host/replay/plot/plot_emitters.h"
#include "host/replay/plot/plot_layout.h"

namespace host::replay {

// NaN leaves only its flag: it has no place in the order, so first and last skip it.
void Extent::add(const PlotValue& v) {
  const double x = v.value;
  if (std::isnan(x)) {
    off |= kNaN;
    return;
  }
  // An infinity stays out of low and high, which keeps them finite, but still counts as first or
  // last.
  if (std::isinf(x)) {
    off |= x > 0 ? (v.beyond ? kPlusBeyond : kPlusInf) : (v.beyond ? kMinusBeyond : kMinusInf);
  } else {
    // NaN here means no finite value yet. Comparing with it is false, so the first value needs the
    // isnan test.
    if (std::isnan(low) || x < low) low = x;
    if (std::isnan(high) || x > high) high = x;
  }
  if (!ordered()) first = x;
  last = x;
}

void Extent::merge(const Extent& next) {
  // Where next has no finite value its NaN compares false and low stays.
  if (std::isnan(low) || next.low < low) low = next.low;
  if (std::isnan(high) || next.high > high) high = next.high;
  if (!ordered()) first = next.first;
  if (next.ordered()) last = next.last;
  off |= next.off;
}

SvgPlot::SvgPlot(std::vector<std::string> series, std::size_t inputs, std::vector<std::string> lanes,
                 bool timeOfDay, std::vector<std::size_t> colours) {
  data_.series = std::move(series);
  data_.lanes = std::move(lanes);
  data_.inputs = inputs;
  data_.colours = std::move(colours);
  // Starts true and is cleared for good by the first other value, so a series of zeros alone ends
  // with this true and five false.
  data_.zeroOrFive.assign(data_.series.size(), true);
  data_.five.assign(data_.series.size(), false);
  data_.timeOfDay = timeOfDay;
}

void SvgPlot::nameBits(std::vector<std::string> names, std::vector<std::size_t> groups) {
  data_.bitNames = std::move(names);
  data_.bitGroups = std::move(groups);
}

void SvgPlot::expect(const std::vector<PlotValue>& outputs, const std::vector<std::uint32_t>& words,
                     const std::vector<bool>& outputsDiffer, const std::vector<bool>& lanesDiffer) {
  // The flags are sized once and later only set, so a difference in one row sticks for the whole
  // replay.
  if (!data_.reference) {
    data_.reference = true;
    data_.seriesDiffer.assign(data_.series.size(), false);
    data_.laneDiffer.assign(data_.lanes.size(), false);
  }
  pendingDiffers_ = false;
  for (std::size_t i = 0; i < outputsDiffer.size() && data_.inputs + i < data_.series.size(); ++i)
    if (outputsDiffer[i]) data_.seriesDiffer[data_.inputs + i] = pendingDiffers_ = true;
  for (std::size_t i = 0; i < lanesDiffer.size() && i < data_.lanes.size(); ++i)
    if (lanesDiffer[i]) data_.laneDiffer[i] = pendingDiffers_ = true;
  pendingValues_ = outputs;
  pendingWords_ = words;
  expecting_ = true;
}

void SvgPlot::seen(std::size_t s, const PlotValue& v) {
  if (v.value != 0 && v.value != 5) data_.zeroOrFive[s] = false;  // NaN included
  if (v.value == 5) data_.five[s] = true;
}

void SvgPlot::add(double x, const std::vector<PlotValue>& values, const std::vector<std::uint32_t>& words) {
  auto& buckets = data_.buckets;
  // With 1024 full buckets of one row, row 1025 first merges them into 512 of two rows, then opens
  // the 513th.
  if (buckets.empty() || rowsInLast_ == rowsPerBucket_) {
    if (buckets.size() == kBuckets) merge();
    PlotData::Bucket fresh;
    fresh.x0 = fresh.x1 = x;
    fresh.values.resize(data_.series.size());
    fresh.set.resize(data_.lanes.size());
    buckets.push_back(std::move(fresh));
    rowsInLast_ = 0;
  }
  PlotData::Bucket& b = buckets.back();
  // Must come before x1 is overwritten. A fresh bucket has x1 equal to x, so a step back between
  // two buckets shows only when merge() compares them.
  b.backwards |= x < b.x1;
  b.x1 = x;
  ++rowsInLast_;
  for (std::size_t i = 0; i < data_.series.size(); ++i) {
    b.values[i].add(values[i]);
    seen(i, values[i]);
  }
  for (std::size_t i = 0; i < data_.lanes.size(); ++i) b.set[i] |= words[i];
  if (!expecting_) return;
  // The reference given for this row.
  b.expected.resize(data_.series.size());
  b.expectedSet.resize(data_.lanes.size());
  // Reference values count from the first output, so the input slots of expected stay empty.
  for (std::size_t i = 0; i < pendingValues_.size() && data_.inputs + i < data_.series.size(); ++i) {
    b.expected[data_.inputs + i].add(pendingValues_[i]);
    seen(data_.inputs + i, pendingValues_[i]);
  }
  for (std::size_t i = 0; i < pendingWords_.size() && i < data_.lanes.size(); ++i)
    b.expectedSet[i] |= pendingWords_[i];
  b.differs |= pendingDiffers_;
  // Without this the next row would be given the same reference again.
  expecting_ = false;
}

void SvgPlot::merge() {
  std::vector<PlotData::Bucket> merged;
  auto& buckets = data_.buckets;
  for (std::size_t i = 0; i < buckets.size(); i += 2) {
    PlotData::Bucket a = std::move(buckets[i]);
    if (i + 1 < buckets.size()) {
      const PlotData::Bucket& b = buckets[i + 1];
      // Needs a.x1 as the end of the first half, so it precedes the assignment of b.x1.
      a.backwards |= b.backwards || b.x0 < a.x1;
      a.differs |= b.differs;
      a.x1 = b.x1;
      for (std::size_t s = 0; s < a.values.size(); ++s) a.values[s].merge(b.values[s]);
      // Either half may have no reference rows and so an empty vector.
      if (a.expected.size() < b.expected.size()) a.expected.resize(b.expected.size());
      for (std::size_t s = 0; s < b.expected.size(); ++s) a.expected[s].merge(b.expected[s]);
      for (std::size_t l = 0; l < a.set.size(); ++l) a.set[l] |= b.set[l];
      if (a.expectedSet.size() < b.expectedSet.size()) a.expectedSet.resize(b.expectedSet.size());
      for (std::size_t l = 0; l < b.expectedSet.size(); ++l) a.expectedSet[l] |= b.expectedSet[l];
    }
    merged.push_back(std::move(a));
  }
  buckets = std::move(merged);
  rowsPerBucket_ *= 2;
}

std::string SvgPlot::render(const std::string& title) const {
  const PlotLayout layout = layOut(data_);
  return emitFrame(layout, title) + emitMarks(data_, layout) + emitGrid(layout) + emitBreaks(layout) +
         emitLines(data_, layout) + emitLanes(data_, layout) + "</svg>\n";
}

}  // namespace host::replay
