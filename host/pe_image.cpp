/*
 * Reads a PE file's machine, DLL flag, exports and imports from raw bytes without loading it.
 * readFile() supplies the bytes, and parsePeImage() walks the headers, then the section table,
 * then the two directories. Addresses in the tables are relative to the loaded image, so each is
 * turned into a file offset through the sections first. Offsets and counts come from the file
 * itself and are checked against its size before use.
 */
#include "host/pe_image.h"

#include <cstdio>
#include <cstring>

namespace host {
namespace {

struct Reader {
  const std::vector<std::uint8_t>& bytes;

  // Subtracts instead of adding, so a huge offset cannot wrap round: with 10 bytes, offset 8 and
  // size 4 fail because only 2 remain.
  bool has(std::size_t offset, std::size_t size) const {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  }
  // Little-endian, so the bytes 4C 01 give 0x014C. Neither this nor u32() checks bounds; has()
  // must have passed for the range.
  std::uint32_t u16(std::size_t offset) const {
    return static_cast<std::uint32_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  std::uint32_t u32(std::size_t offset) const { return u16(offset) | u16(offset + 2) << 16; }
};

struct Section {
  std::uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

}  // namespace

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": cannot be opened";
    return false;
  }
  // Cleared only once the file is open, so a failed open leaves the caller's old bytes. A read
  // error leaves those read so far.
  bytes.clear();
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) error = path + ": cannot be read";
  return !failed;
}

bool parsePeImage(const std::vector<std::uint8_t>& bytes, PeImage& image, std::string& error) {
  const Reader r{bytes};
  // Results of an earlier parse are dropped. On failure the image may be partly filled, so its
  // contents count only when true is returned.
  image = PeImage{};
  if (!r.has(0, 64) || bytes[0] != 'M' || bytes[1] != 'Z') {
    // The ELF literal is split because an E straight after \x7f would be read as part of the hex
    // escape.
    error = bytes.size() >= 4 && std::memcmp(bytes.data(),
                                             "\x7f"
                                             "ELF",
                                             4) == 0
                ? "an ELF file, not a Windows DLL"
                : "not a Windows executable (no MZ header)";
    return false;
  }
  // The field at 0x3C holds the offset of the PE header, 24 bytes with its signature; the optional
  // header follows it.
  const std::uint32_t pe = r.u32(0x3C);
  if (!r.has(pe, 24) || std::memcmp(&bytes[pe], "PE\0\0", 4) != 0) {
    error = "an MS-DOS program, not a Windows DLL (no PE header)";
    return false;
  }
  image.machine = static_cast<std::uint16_t>(r.u16(pe + 4));
  const std::uint32_t sectionCount = r.u16(pe + 6);
  const std::uint32_t optionalSize = r.u16(pe + 20);
  image.isDll = (r.u16(pe + 22) & 0x2000) != 0;
  const std::size_t optional = pe + 24;
  if (!r.has(optional, optionalSize) || optionalSize < 2) {
    error = "a PE file with a truncated optional header";
    return false;
  }
  const std::uint32_t magic = r.u16(optional);
  // Any other magic succeeds with empty export and import lists, so a caller must look at isPe32
  // before reading anything into them.
  image.isPe32 = magic == 0x10B;
  if (!image.isPe32) return true;  // the tables of a 64-bit image are not needed
  // The directories start at byte 96 with 8 bytes each; 112 bytes just cover exports (0) and
  // imports (1).
  if (optionalSize < 96 + 16) {
    error = "a PE32 file without data directories";
    return false;
  }
  const std::uint32_t directoryCount = r.u32(optional + 92);
  auto directory = [&](std::uint32_t index, std::uint32_t& rva, std::uint32_t& size) {
    rva = size = 0;
    // A directory beyond the declared count or the header's end reads as RVA 0, which the code
    // below treats as an absent table.
    if (index >= directoryCount || 96 + 8 * (index + 1) > optionalSize) return;
    rva = r.u32(optional + 96 + 8 * index);
    size = r.u32(optional + 100 + 8 * index);
  };

  std::vector<Section> sections;
  const std::size_t sectionTable = optional + optionalSize;
  if (!r.has(sectionTable, 40 * sectionCount)) {
    error = "a PE file with a truncated section table";
    return false;
  }
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::size_t s = sectionTable + 40 * i;
    // Follows the field order of Section, not the order in the file, where the virtual size comes
    // first.
    sections.push_back({r.u32(s + 12), r.u32(s + 8), r.u32(s + 20), r.u32(s + 16)});
  }
  // File offset of an RVA, or SIZE_MAX when no section holds it.
  auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
    // With a section at 0x1000 whose 0x200 raw bytes lie at 0x400, RVA 0x1010 gives 0x410. RVA
    // 0x1200 gives SIZE_MAX, even if the section is larger in memory, since the file holds no
    // bytes for it.
    for (const Section& s : sections) {
      const std::uint32_t extent = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
      if (rva >= s.virtualAddress && rva - s.virtualAddress < extent && rva - s.virtualAddress < s.rawSize)
        return s.rawOffset + (rva - s.virtualAddress);
    }
    return SIZE_MAX;
  };
  // Fails when the RVA lies in no section or the file ends before the terminator. Names are cut at
  // 4096 characters.
  auto stringAt = [&](std::uint32_t rva, std::string& out) {
    std::size_t o = offsetOf(rva);
    if (o == SIZE_MAX) return false;
    out.clear();
    while (o < bytes.size() && bytes[o] != 0 && out.size() < 4096) out += static_cast<char>(bytes[o++]);
    return o < bytes.size();
  };

  std::uint32_t rva, size;
  directory(0, rva, size);
  if (rva != 0) {
    const std::size_t e = offsetOf(rva);
    if (e == SIZE_MAX || !r.has(e, 40)) {
      error = "a PE file whose export table cannot be read";
      return false;
    }
    const std::uint32_t base = r.u32(e + 16), functionCount = r.u32(e + 20), nameCount = r.u32(e + 24);
    // An unmapped table gives SIZE_MAX here, which has() then refuses, so no separate test is
    // needed.
    const std::size_t functions = offsetOf(r.u32(e + 28));
    const std::size_t names = offsetOf(r.u32(e + 32)), ordinals = offsetOf(r.u32(e + 36));
    // The cap on functionCount also keeps the size products small and bounds the nested loop
    // below.
    if (functionCount > 65536 || nameCount > functionCount ||
        (functionCount && !r.has(functions, 4 * functionCount)) ||
        (nameCount && (!r.has(names, 4 * nameCount) || !r.has(ordinals, 2 * nameCount)))) {
      error = "a PE file whose export table cannot be read";
      return false;
    }
    for (std::uint32_t i = 0; i < functionCount; ++i) {
      if (r.u32(functions + 4 * i) == 0) continue;  // a gap in the ordinals
      // The ordinal is the base plus the index, so base 1 and index 2 give 3. An export that no
      // name refers to keeps "".
      PeExport exp{base + i, ""};
      // The ordinals table runs parallel to the names and holds function indexes without the base.
      // Where several names share a function, the last one stays.
      for (std::uint32_t j = 0; j < nameCount; ++j)
        if (r.u16(ordinals + 2 * j) == i && !stringAt(r.u32(names + 4 * j), exp.name)) {
          error = "a PE file whose export names cannot be read";
          return false;
        }
      image.exports.push_back(exp);
    }
  }

  directory(1, rva, size);
  if (rva != 0) {
    std::size_t d = offsetOf(rva);
    // Descriptors are 20 bytes each and end at one whose name RVA is zero; a table that runs out
    // of the file before that is an error.
    for (;; d += 20) {
      if (d == SIZE_MAX || !r.has(d, 20)) {
        error = "a PE file whose import table cannot be read";
        return false;
      }
      // Some images leave the lookup table at offset 0 empty; the address table at 16 then serves
      // instead.
      const std::uint32_t lookup = r.u32(d) ? r.u32(d) : r.u32(d + 16), nameRva = r.u32(d + 12);
      if (nameRva == 0) break;
      PeImport imp;
      if (!stringAt(nameRva, imp.dll)) {
        error = "a PE file whose import names cannot be read";
        return false;
      }
      for (std::size_t t = offsetOf(lookup); t != SIZE_MAX && r.has(t, 4) && r.u32(t) != 0; t += 4) {
        const std::uint32_t entry = r.u32(t);
        std::string fn;
        // The top bit marks an import by ordinal, so 0x80000005 becomes "#5". Otherwise the entry
        // points at a 2-byte hint followed by the name, hence the + 2. An unreadable name ends
        // this DLL's list but not the parse.
        if (entry & 0x80000000u)
          fn = "#" + std::to_string(entry & 0xFFFF);
        else if (!stringAt(entry + 2, fn))
          break;
        imp.functions.push_back(fn);
      }
      image.imports.push_back(imp);
    }
  }
  return true;
}

}  // namespace host
