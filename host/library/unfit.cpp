/*
 * Tests a file from the broadest question to the narrowest (readable, a PE image, for x86, a DLL,
 * with its exports) and returns the first failure as text.
 */
#include "host/library/unfit.h"

#include <map>
#include <vector>

#include "host/library/exports.h"

namespace host::library {

std::string describeUnfitLibrary(const std::string& path, bool needExports, PeImage* tables) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readLibraryFile(path, bytes, error)) return error;
  PeImage own;
  // A caller's image is filled by the parse itself, so it holds tables even when a later check
  // rejects the file.
  PeImage& image = tables ? *tables : own;
  if (!parsePeImage(bytes, image, error)) return path + ": " + error;
  static const std::map<std::uint16_t, const char*> machines = {
      {0x8664, "x86-64"}, {0xAA64, "ARM64"}, {0x1C4, "ARM"}, {0x200, "Itanium"}};
  // 0x14C is 32-bit x86. A machine of 0xAA64 is reported as ARM64, and one outside the map as
  // "another processor".
  if (image.machine != 0x14C) {
    const auto m = machines.find(image.machine);
    return path + ": a Windows " + (image.isDll ? "DLL" : "program") + " for " +
           (m != machines.end() ? m->second : "another processor") + ", not a 32-bit x86 DLL";
  }
  if (!image.isDll) return path + ": a 32-bit Windows program, not a DLL";
  if (!needExports) return "";
  const std::vector<std::string> missing = missingExports(image);
  if (!missing.empty()) return path + ": a 32-bit Windows DLL that lacks the export(s) " + joined(missing);
  return "";
}

}  // namespace host::library
