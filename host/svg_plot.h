// An SVG plot of a replay, built while the replay streams: each series is
// kept as at most a fixed number of buckets (the least and greatest value
// over a stretch of x), which merge pairwise when they run out, so memory
// stays the same however many rows there are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class SvgPlot {
 public:
  // `series`: the names of the lines, the first `inputs` of them inputs;
  // `lanes`: the names of bitmask pins, whose bits are drawn as lanes under
  // the lines. An output that only ever shows 0 and one other level (a bit
  // output) is drawn as a lane too, and a series that stays 0 is left out.
  SvgPlot(std::vector<std::string> series, std::size_t inputs, std::vector<std::string> lanes,
          std::string xLabel);

  // One row: x, a value per series (non-finite values are left out) and a
  // word per lane.
  void add(double x, const std::vector<double>& values, const std::vector<std::uint32_t>& words);

  std::string render(const std::string& title) const;

 private:
  static constexpr std::size_t kBuckets = 1024;
  struct Bucket {
    double x0, x1;
    std::vector<double> low, high;          // per series; NaN when no value
    std::vector<std::uint32_t> set, clear;  // per lane: bits seen set, seen clear
  };
  void merge();

  std::vector<std::string> series_, lanes_;
  std::size_t inputs_;
  std::vector<double> level_;   // per series: its first value other than 0
  std::vector<bool> twoLevel_;  // per series: only 0 and level_ seen so far
  std::string xLabel_;
  std::vector<Bucket> buckets_;
  std::size_t rowsPerBucket_ = 1, rowsInLast_ = 0;
};

}  // namespace host
