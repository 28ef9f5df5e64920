/*
 * Finds which of the known exports an image lacks and turns lists of names into text.
 */
#include "host/library/exports.h"

#include <algorithm>

namespace host::library {

std::vector<std::string> missingExports(const PeImage& image) {
  std::vector<std::string> missing;
  // An export by ordinal only has an empty name, so it counts as missing.
  for (const ExportInfo& e : kExports)
    if (std::none_of(image.exports.begin(), image.exports.end(),
                     [&](const PeExport& x) { return x.name == e.name; }))
      missing.emplace_back(e.name);
  return missing;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace host::library
