// The PE reader on any bytes: no fault, no undefined behaviour, the same
// answer twice, and what it finds bounded by the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/library/pe_image.h"

namespace {

bool same(const host::library::PeImage& a, const host::library::PeImage& b) {
  if (a.machine != b.machine || a.isDll != b.isDll || a.isPe32 != b.isPe32 ||
      a.exports.size() != b.exports.size() || a.imports.size() != b.imports.size())
    return false;
  for (std::size_t i = 0; i < a.exports.size(); ++i)
    if (a.exports[i].ordinal != b.exports[i].ordinal || a.exports[i].name != b.exports[i].name) return false;
  for (std::size_t i = 0; i < a.imports.size(); ++i)
    if (a.imports[i].dll != b.imports[i].dll || a.imports[i].functions != b.imports[i].functions)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  host::library::PeImage image, again;
  std::string error, errorAgain;
  const bool ok = host::library::parsePeImage(bytes, image, error);
  if (ok != host::library::parsePeImage(bytes, again, errorAgain) || error != errorAgain ||
      (ok && !same(image, again)))
    std::abort();
  if (!ok) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  // Every name and entry comes from the file's bytes.
  std::size_t names = 0;
  for (const auto& e : image.exports) names += e.name.size();
  for (const auto& i : image.imports) {
    names += i.dll.size();
    for (const auto& f : i.functions) names += f.size();
  }
  if (names > size || image.exports.size() > size || image.imports.size() > size) std::abort();
  return 0;
}
