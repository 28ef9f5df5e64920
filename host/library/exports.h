// The seven exports as blockhost knows them: the table of frame/abi.h, with
// an enumerator for each, and the one check that a file has them all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/abi.h"
#include "host/library/pe_image.h"

namespace host::library {

#define HOST_EXPORT_ENUMERATOR(name, ordinal) name,
enum class Export : std::uint8_t { BLOCK_EXPORTS(HOST_EXPORT_ENUMERATOR) };
#undef HOST_EXPORT_ENUMERATOR

struct ExportInfo {
  const char* name;
  std::uint32_t ordinal;
};

#define HOST_EXPORT_ROW(name, ordinal) ExportInfo{#name, ordinal},
inline constexpr std::array<ExportInfo, 7> kExports = {BLOCK_EXPORTS(HOST_EXPORT_ROW)};
#undef HOST_EXPORT_ROW

constexpr const ExportInfo& infoOf(Export e) { return kExports[static_cast<std::size_t>(e)]; }
constexpr const char* nameOf(Export e) { return infoOf(e).name; }

// The names of the seven that the image does not export by name, in the
// table's order.
std::vector<std::string> missingExports(const PeImage& image);

// "A, B, C".
std::string joined(const std::vector<std::string>& names);

}  // namespace host::library
