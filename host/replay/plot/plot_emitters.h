// The parts of a plot's SVG, each from the layout worked out once: the
// frame and title, the marks of the rows that left a reference, the grid
// with its bands, ticks and labels, the breaks, the lines with their
// legend, and the lanes. Portable.
#pragma once

#include <string>

#include "host/replay/plot/plot_layout.h"

namespace host::replay {

std::string emitFrame(const PlotLayout& l, const std::string& title);
std::string emitMarks(const PlotData& d, const PlotLayout& l);
std::string emitGrid(const PlotLayout& l);
std::string emitBreaks(const PlotLayout& l);
std::string emitLines(const PlotData& d, const PlotLayout& l);
std::string emitLanes(const PlotData& d, const PlotLayout& l);

}  // namespace host::replay
