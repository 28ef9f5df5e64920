#include "host/library/pe_image.h"

#include <algorithm>
#include <cstring>

#include "host/text/files.h"

namespace host::library {
namespace {

constexpr std::size_t kNone = SIZE_MAX;
constexpr std::size_t kMaxNameLength = 4096;

constexpr std::uint32_t kReadable = 0x40000000;  // IMAGE_SCN_MEM_READ

struct Section {
  std::uint64_t virtualAddress, virtualSize, rawOffset, rawSize;
  bool readable;
};

struct Reader {
  const std::vector<std::uint8_t>& bytes;
  std::vector<Section> sections;
  // The name bytes the reader may still scan: the file's size, however
  // often the tables point at the same names.
  mutable std::uint64_t nameBudget = bytes.size();
  mutable bool overBudget = false;

  bool has(std::uint64_t offset, std::uint64_t size) const {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  }
  std::uint32_t u16(std::size_t offset) const {
    return static_cast<std::uint32_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  std::uint32_t u32(std::size_t offset) const { return u16(offset) | u16(offset + 2) << 16; }

  // The file offset of `size` bytes at `rva`, or kNone unless all of them
  // lie in the file data of one section the loader can read.
  std::size_t span(std::uint64_t rva, std::uint64_t size) const {
    for (const Section& s : sections)
      if (s.readable && rva >= s.virtualAddress && rva - s.virtualAddress <= s.rawSize &&
          size <= s.rawSize - (rva - s.virtualAddress) && size <= s.virtualSize - (rva - s.virtualAddress))
        return static_cast<std::size_t>(s.rawOffset + (rva - s.virtualAddress));
    return kNone;
  }
  // Whether `rva` lies in a section the loader cannot read.
  bool unreadable(std::uint64_t rva) const {
    for (const Section& s : sections)
      if (rva >= s.virtualAddress && rva - s.virtualAddress < s.virtualSize) return !s.readable;
    return false;
  }
  // Whether `size` bytes at `rva` lie in one section of the mapped image
  // (in its file data or in the part the loader fills with zeros).
  bool mapped(std::uint64_t rva, std::uint64_t size) const {
    for (const Section& s : sections)
      if (rva >= s.virtualAddress && rva - s.virtualAddress <= s.virtualSize &&
          size <= s.virtualSize - (rva - s.virtualAddress))
        return true;
    return false;
  }
  // A NUL-terminated string at `rva` within one section; false when it
  // runs out of the section, is longer than kMaxNameLength, or would take
  // the reader past its budget of name bytes.
  bool string(std::uint64_t rva, std::string& out) const {
    out.clear();
    const std::size_t o = span(rva, 1);
    if (o == kNone) return false;
    std::uint64_t room = 0;  // the bytes from o to the end of its section's file data
    for (const Section& s : sections)
      if (s.readable && o >= s.rawOffset && o - s.rawOffset < s.rawSize &&
          rva - s.virtualAddress == o - s.rawOffset)
        room = std::min(s.rawSize, s.virtualSize) - (o - s.rawOffset);
    const std::uint64_t limit = std::min<std::uint64_t>(room, kMaxNameLength + 1);
    const void* end = std::memchr(&bytes[o], 0, static_cast<std::size_t>(limit));
    if (!end) return false;
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - &bytes[o]);
    if (length + 1 > nameBudget) {
      overBudget = true;
      return false;
    }
    nameBudget -= length + 1;
    out.assign(reinterpret_cast<const char*>(&bytes[o]), length);
    return true;
  }
};

bool fail(std::string& error, const char* what) {
  error = what;
  return false;
}

bool readSections(Reader& r, std::size_t table, std::uint32_t count, std::uint64_t sizeOfImage,
                  std::string& error) {
  if (count == 0 || count > 96) return fail(error, "a PE file with no sections or more than 96");
  if (!r.has(table, 40ull * count)) return fail(error, "a PE file with a truncated section table");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t s = table + 40 * i;
    Section section{r.u32(s + 12), r.u32(s + 8), r.u32(s + 20), r.u32(s + 16),
                    (r.u32(s + 36) & kReadable) != 0};
    if (section.virtualSize == 0) section.virtualSize = section.rawSize;
    if (section.rawSize != 0 && !r.has(section.rawOffset, section.rawSize))
      return fail(error, "a PE file whose sections extend past the end of the file");
    if (section.virtualAddress + section.virtualSize > sizeOfImage ||
        section.virtualAddress + section.rawSize > sizeOfImage)
      return fail(error, "a PE file whose sections extend past the size of its image");
    r.sections.push_back(section);
  }
  return true;
}

bool readExports(const Reader& r, std::uint32_t rva, PeImage& image, std::string& error) {
  const char* const unsound = "a PE file whose export table is unsound";
  const std::size_t e = r.span(rva, 40);
  if (e == kNone) return fail(error, unsound);
  const std::uint32_t base = r.u32(e + 16), functionCount = r.u32(e + 20), nameCount = r.u32(e + 24);
  if (functionCount > 65536 || nameCount > functionCount) return fail(error, unsound);
  const std::size_t functions = r.span(r.u32(e + 28), 4ull * functionCount);
  const std::size_t names = r.span(r.u32(e + 32), 4ull * nameCount);
  const std::size_t ordinals = r.span(r.u32(e + 36), 2ull * nameCount);
  if ((functionCount && functions == kNone) || (nameCount && (names == kNone || ordinals == kNone)))
    return fail(error, unsound);
  if (functionCount && base + static_cast<std::uint64_t>(functionCount) - 1 > 0xFFFF)
    return fail(error, unsound);
  // One pass over the names: the name of each function by its index.
  std::vector<std::string> nameOf(functionCount);
  for (std::uint32_t j = 0; j < nameCount; ++j) {
    const std::uint32_t index = r.u16(ordinals + 2 * j);
    std::string name;
    if (index >= functionCount || !r.string(r.u32(names + 4 * j), name) || name.empty())
      return fail(error, r.overBudget ? "a PE file whose export names are larger than the file"
                                      : "a PE file whose export names are unsound");
    nameOf[index] = std::move(name);
  }
  for (std::uint32_t i = 0; i < functionCount; ++i) {
    if (r.u32(functions + 4 * i) == 0) continue;  // a gap in the ordinals
    image.exports.push_back({base + i, std::move(nameOf[i])});
  }
  return true;
}

bool readImports(const Reader& r, std::uint32_t rva, PeImage& image, std::string& error) {
  const char* const unsound = "a PE file whose import table is unsound";
  // Every lookup entry is four bytes of the file, and every name byte one
  // (the reader's budget of names): a sound file cannot have more of them
  // than it has bytes.
  const char* const larger = "a PE file whose import tables are larger than the file";
  std::uint64_t entries = 0;
  const std::uint64_t budget = r.bytes.size();
  for (std::uint64_t d = rva;; d += 20) {
    const std::size_t o = r.span(d, 20);
    if (o == kNone) return fail(error, unsound);
    const std::uint32_t originalThunk = r.u32(o), nameRva = r.u32(o + 12), firstThunk = r.u32(o + 16);
    if (nameRva == 0 && originalThunk == 0 && firstThunk == 0) break;
    PeImport imp;
    if (nameRva == 0 || !r.string(nameRva, imp.dll) || imp.dll.empty())
      return fail(error, r.overBudget ? larger : "a PE file whose import names are unsound");
    if (firstThunk == 0) return fail(error, unsound);
    const std::uint32_t lookup = originalThunk ? originalThunk : firstThunk;
    std::uint64_t n = 0;
    for (;; ++n) {
      const std::size_t t = r.span(lookup + 4 * n, 4);
      if (t == kNone) return fail(error, "a PE file whose import lookup table lies outside the image");
      if (++entries > budget / 4) return fail(error, larger);
      const std::uint32_t entry = r.u32(t);
      if (entry == 0) break;
      std::string fn;
      if (entry & 0x80000000u) {
        fn = "#" + std::to_string(entry & 0xFFFF);
      } else if (r.span(entry, 2) == kNone || !r.string(entry + 2ull, fn) || fn.empty()) {
        return fail(error, r.overBudget ? larger : "a PE file whose imported function names are unsound");
      }
      imp.functions.push_back(std::move(fn));
    }
    // The loader writes the addresses over the import address table.
    if (!r.mapped(firstThunk, 4 * (n + 1)))
      return fail(error, "a PE file whose import address table lies outside the image");
    image.imports.push_back(std::move(imp));
  }
  return true;
}

bool readRelocations(const Reader& r, std::uint32_t rva, std::uint32_t size, std::uint64_t sizeOfImage,
                     std::string& error) {
  const char* const unsound = "a PE file whose relocation table is unsound";
  if (r.span(rva, size) == kNone) return fail(error, unsound);
  for (std::uint64_t at = 0; at + 8 <= size;) {
    const std::size_t o = r.span(rva + at, 8);
    const std::uint32_t page = r.u32(o), blockSize = r.u32(o + 4);
    if (blockSize < 8 || blockSize % 2 != 0 || blockSize > size - at) return fail(error, unsound);
    for (std::uint32_t i = 8; i < blockSize; i += 2) {
      const std::uint32_t entry = r.u16(o + i), type = entry >> 12, offset = entry & 0xFFF;
      if (type != 0 && type != 3) return fail(error, unsound);  // only 32-bit relocations in x86 images
      if (type == 3 && static_cast<std::uint64_t>(page) + offset + 4 > sizeOfImage)
        return fail(error, unsound);
    }
    at += blockSize;
  }
  return true;
}

// The loader copies the template from StartAddressOfRawData to
// EndAddressOfRawData into each thread's block, writes the block's index
// at AddressOfIndex and calls each function of the zero-ended array at
// AddressOfCallBacks. These are addresses at the image's preferred base
// (the relocations move them with it): the template, the index and every
// callback must lie in the mapped image, and the array in the file's data,
// where the reader can follow it to its end.
bool readThreadLocalStorage(const Reader& r, std::uint32_t rva, std::uint64_t imageBase, std::string& error) {
  const char* const unsound = "a PE file whose thread-local storage table is unsound";
  const std::size_t t = r.span(rva, 24);
  if (t == kNone) return fail(error, unsound);
  // An address below the base wraps far beyond any section.
  const auto rvaOf = [&](std::uint32_t address) { return std::uint64_t{address} - imageBase; };
  const std::uint32_t start = r.u32(t), end = r.u32(t + 4), index = r.u32(t + 8), callbacks = r.u32(t + 12);
  if (end < start || (end > start && !r.mapped(rvaOf(start), end - start)) || !r.mapped(rvaOf(index), 4))
    return fail(error, unsound);
  if (callbacks == 0) return true;
  // Each entry is four bytes of one section's file data: the loop ends
  // within the file.
  for (std::uint64_t entry = rvaOf(callbacks);; entry += 4) {
    const std::size_t c = r.span(entry, 4);
    if (c == kNone) return fail(error, unsound);
    const std::uint32_t callback = r.u32(c);
    if (callback == 0) return true;
    if (!r.mapped(rvaOf(callback), 1)) return fail(error, unsound);
  }
}

}  // namespace

bool readLibraryFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  return text::readFile(path, kMaxLibraryBytes, "a block library", bytes, error);
}

bool parsePeImage(const std::vector<std::uint8_t>& bytes, PeImage& image, std::string& error) {
  Reader r{bytes, {}};
  image = PeImage{};
  if (!r.has(0, 64) || bytes[0] != 'M' || bytes[1] != 'Z') {
    error = bytes.size() >= 4 && std::memcmp(bytes.data(),
                                             "\x7f"
                                             "ELF",
                                             4) == 0
                ? "an ELF file, not a Windows DLL"
                : "not a Windows executable (no MZ header)";
    return false;
  }
  const std::uint32_t pe = r.u32(0x3C);
  if (!r.has(pe, 24) || std::memcmp(&bytes[pe], "PE\0\0", 4) != 0)
    return fail(error, "an MS-DOS program, not a Windows DLL (no PE header)");
  image.machine = static_cast<std::uint16_t>(r.u16(pe + 4));
  const std::uint32_t sectionCount = r.u16(pe + 6);
  const std::uint32_t optionalSize = r.u16(pe + 20);
  image.isDll = (r.u16(pe + 22) & 0x2000) != 0;
  const std::size_t optional = pe + 24;
  if (!r.has(optional, optionalSize) || optionalSize < 2)
    return fail(error, "a PE file with a truncated optional header");
  const std::uint32_t magic = r.u16(optional);
  image.isPe32 = magic == 0x10B;
  if (!image.isPe32) return true;  // the tables of a 64-bit image are not needed
  if (optionalSize < 96) return fail(error, "a PE32 file with a truncated optional header");
  const std::uint64_t imageBase = r.u32(optional + 28), sizeOfImage = r.u32(optional + 56);
  const std::uint32_t directoryCount = r.u32(optional + 92);
  if (directoryCount > 16 || 96 + 8ull * directoryCount > optionalSize)
    return fail(error, "a PE32 file whose data directories do not fit its optional header");
  if (!readSections(r, optional + optionalSize, sectionCount, sizeOfImage, error)) return false;

  std::uint32_t rvas[16] = {}, sizes[16] = {};
  for (std::uint32_t i = 0; i < directoryCount; ++i) {
    rvas[i] = r.u32(optional + 96 + 8 * i);
    sizes[i] = r.u32(optional + 100 + 8 * i);
    // The certificate table (4) holds a file offset, not an address.
    if (i != 4 && rvas[i] != 0 && static_cast<std::uint64_t>(rvas[i]) + sizes[i] > sizeOfImage)
      return fail(error, "a PE file whose data directories point outside the image");
  }
  // The loader reads these tables: a section it cannot read makes it fault.
  static const char* const tables[16] = {
      "export table",     "import table", nullptr, nullptr, nullptr,
      "relocation table", nullptr,        nullptr, nullptr, "thread-local storage table"};
  for (std::uint32_t i = 0; i < 16; ++i)
    if (tables[i] && rvas[i] != 0 && r.unreadable(rvas[i])) {
      error = std::string("a PE file whose ") + tables[i] + " lies in a section that cannot be read";
      return false;
    }
  if (rvas[0] != 0 && !readExports(r, rvas[0], image, error)) return false;
  if (rvas[1] != 0 && !readImports(r, rvas[1], image, error)) return false;
  if (rvas[5] != 0 && !readRelocations(r, rvas[5], sizes[5], sizeOfImage, error)) return false;
  return rvas[9] == 0 || readThreadLocalStorage(r, rvas[9], imageBase, error);
}

}  // namespace host::library
