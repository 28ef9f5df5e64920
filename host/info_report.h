// What `info` shows of a library: its pins, exports and imports, as text
// for people and as JSON for programs. Portable.
#pragma once

#include <string>
#include <vector>

#include "host/pe_image.h"

namespace host {

struct LibraryInfo {
  std::string path;
  unsigned inputs = 0, outputs = 0;
  // Per channel up to the larger count: the input and output pin names
  // (UTF-8), empty beyond a side's count.
  std::vector<std::string> inputNames, outputNames;
  std::vector<PeExport> exports;  // by ordinal; names as in the file
  std::vector<std::string> imports;
};

std::string infoText(const LibraryInfo& info);
std::string infoJson(const LibraryInfo& info);

}  // namespace host
