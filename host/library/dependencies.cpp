/*
 * Walks the import table parsed from the file, so the library itself need not be loaded to find
 * what it lacks, and stops at the first DLL found nowhere.
 */
#include "host/library/dependencies.h"

#include <windows.h>

#include <vector>

#include "host/library/pe_image.h"
#include "host/text/files.h"
#include "host/text/utf.h"

namespace host::library {

std::string missingDependency(const std::string& path) {
  const std::wstring full = text::fullWidePath(path);
  const std::size_t slash = full.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : full.substr(0, slash);
  std::vector<std::uint8_t> bytes;
  std::string error;
  PeImage image;
  // The reason in `error` is dropped here, so an empty result alone does not prove that the
  // library can load.
  if (!readLibraryFile(path, bytes, error) || !parsePeImage(bytes, image, error)) return "";
  for (const PeImport& imp : image.imports) {
    const std::wstring name = text::toWide(imp.dll);
    if (GetFileAttributesW((folder + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // Loaded as data only: nothing of it runs here.
    if (HMODULE m = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
      FreeLibrary(m);
      continue;
    }
    return imp.dll;
  }
  return "";
}

}  // namespace host::library
