// The PE reader on small images built here: sound tables are read, and
// every table that would send the loader (or the reader) outside the file
// or the image is refused, with work and memory bounded by the file.
#include "host/library/pe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// A PE32 DLL with one section at RVA 0x1000, file offset 0x200, whose
// contents the test lays out itself; by default an optional header of 224
// bytes holding all 16 data directories, and the section as large in the
// image as in the file.
struct Image {
  static constexpr std::uint32_t kSection = 0x1000, kRaw = 0x200;
  static constexpr std::size_t kOptionalHeader = 0x58;
  static constexpr std::uint32_t kImageBase = 0x10000000;  // where addresses (not RVAs) start
  std::vector<std::uint8_t> bytes;
  std::size_t sectionHeader;

  explicit Image(std::uint32_t size, std::uint32_t optionalSize = 224)
      : bytes(kRaw + size), sectionHeader(kOptionalHeader + optionalSize) {
    bytes[0] = 'M', bytes[1] = 'Z';
    put32(0x3C, 0x40);
    std::memcpy(&bytes[0x40], "PE\0\0", 4);
    put16(0x44, 0x14C);
    put16(0x46, 1);  // one section
    put16(0x54, optionalSize);
    put16(0x56, 0x2102);  // a DLL
    put16(kOptionalHeader, 0x10B);
    put32(kOptionalHeader + 28, kImageBase);
    put32(kOptionalHeader + 92, 16);  // data directories
    std::memcpy(&bytes[sectionHeader], ".data", 5);
    put32(sectionHeader + 12, kSection);
    put32(sectionHeader + 20, kRaw);
    put32(sectionHeader + 36, 0xC0000040);  // initialised data, readable and writable
    sizes(size, size, kSection + size);
  }
  // The section's size in the file and in the image, and the image's size.
  void sizes(std::uint32_t raw, std::uint32_t virtualSize, std::uint32_t image) {
    put32(sectionHeader + 16, raw);
    put32(sectionHeader + 8, virtualSize);
    put32(kOptionalHeader + 56, image);
  }
  void put16(std::size_t at, std::uint32_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void put32(std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  }
  // Writes at an RVA of the section.
  void at32(std::uint32_t rva, std::uint32_t v) { put32(kRaw + rva - kSection, v); }
  void at16(std::uint32_t rva, std::uint32_t v) { put16(kRaw + rva - kSection, v); }
  void text(std::uint32_t rva, const char* s) {
    std::memcpy(&bytes[kRaw + rva - kSection], s, std::strlen(s) + 1);
  }
  void directory(int index, std::uint32_t rva, std::uint32_t size) {
    put32(kOptionalHeader + 96 + 8 * index, rva);
    put32(kOptionalHeader + 100 + 8 * index, size);
  }
  // An import of `function` from `dll`: descriptor at 0x1000, the lookup
  // table at 0x1100, the address table at 0x1200, the names at 0x1300.
  void importOne() {
    directory(1, 0x1000, 40);
    at32(0x1000, 0x1100);
    at32(0x1000 + 12, 0x1300);
    at32(0x1000 + 16, 0x1200);
    text(0x1300, "KERNEL32.dll");
    at32(0x1100, 0x1320);
    at32(0x1200, 0x1320);
    text(0x1322, "GetLocalTime");
  }
  // A thread-local storage table at `rva` (24 bytes): its template of 8
  // bytes at 0x1E00, its index at 0x1E10 and its callbacks at 0x1E20, one
  // at 0x1000 and the terminator, all given as addresses.
  void threadLocalStorage(std::uint32_t rva) {
    directory(9, rva, 24);
    at32(rva, kImageBase + 0x1E00);
    at32(rva + 4, kImageBase + 0x1E08);
    at32(rva + 8, kImageBase + 0x1E10);
    at32(rva + 12, kImageBase + 0x1E20);
    at32(0x1E20, kImageBase + 0x1000);
    at32(0x1E24, 0);
  }
  // An export table at 0x1400 of `functions` entries from ordinal 5, the
  // first `names` of them named "f0", "f1", ...: the addresses at 0x1500,
  // the names at 0x1600, their ordinals at 0x1700, the texts at 0x1800.
  void exports(std::uint32_t functions, std::uint32_t names) {
    directory(0, 0x1400, 40);
    at32(0x1400 + 16, 5);
    at32(0x1400 + 20, functions);
    at32(0x1400 + 24, names);
    at32(0x1400 + 28, 0x1500);
    at32(0x1400 + 32, 0x1600);
    at32(0x1400 + 36, 0x1700);
    for (std::uint32_t i = 0; i < functions; ++i) at32(0x1500 + 4 * i, 0x1000 + i);
    for (std::uint32_t j = 0; j < names; ++j) {
      at32(0x1600 + 4 * j, 0x1800 + 8 * j);
      at16(0x1700 + 2 * j, j);
      const std::string name = "f" + std::to_string(j);
      text(0x1800 + 8 * j, name.c_str());
    }
  }
};

std::string parseError(const Image& image) {
  host::library::PeImage pe;
  std::string error;
  return host::library::parsePeImage(image.bytes, pe, error) ? "" : error;
}

TEST(PeImage, ReadsImportsAndExportsOfASoundImage) {
  Image image(0x2000);
  image.importOne();
  image.directory(0, 0x1400, 40);
  image.at32(0x1400 + 16, 5);  // ordinal base
  image.at32(0x1400 + 20, 2);
  image.at32(0x1400 + 24, 1);
  image.at32(0x1400 + 28, 0x1500);
  image.at32(0x1400 + 32, 0x1520);
  image.at32(0x1400 + 36, 0x1540);
  image.at32(0x1500, 0x1600);
  image.at32(0x1504, 0x1610);
  image.at32(0x1520, 0x1560);
  image.at16(0x1540, 1);
  image.text(0x1560, "Calculate");
  host::library::PeImage pe;
  std::string error;
  ASSERT_TRUE(host::library::parsePeImage(image.bytes, pe, error)) << error;
  ASSERT_EQ(pe.imports.size(), 1u);
  EXPECT_EQ(pe.imports[0].dll, "KERNEL32.dll");
  EXPECT_EQ(pe.imports[0].functions, std::vector<std::string>{"GetLocalTime"});
  ASSERT_EQ(pe.exports.size(), 2u);
  EXPECT_EQ(pe.exports[0].ordinal, 5u);
  EXPECT_EQ(pe.exports[0].name, "");
  EXPECT_EQ(pe.exports[1].ordinal, 6u);
  EXPECT_EQ(pe.exports[1].name, "Calculate");
}

// Files that must be refused: every table that would send the loader (or
// the reader) outside the file, the image or what it can read, and tables
// whose entries contradict each other.
TEST(PeImage, RefusesUnsoundTables) {
  struct Case {
    const char* what;
    void (*spoil)(Image&);
    const char* error;
  } cases[] = {
      {"lookup table outside the image", [](Image& i) { i.at32(0x1000, 0x7FFFFFF0); },
       "import lookup table lies outside the image"},
      {"lookup table running off its section",
       [](Image& i) {
         for (std::uint32_t rva = 0x1100; rva < 0x3000; rva += 4) i.at32(rva, 0x80000001);
       },
       "import lookup table lies outside the image"},
      {"address table outside the image", [](Image& i) { i.at32(0x1000 + 16, 0x2FFF0); },
       "import address table lies outside the image"},
      {"import name outside", [](Image& i) { i.at32(0x1000 + 12, 0x90000000); }, "import names are unsound"},
      // The loader writes each address over the address table: it needs one.
      {"an import without an address table", [](Image& i) { i.at32(0x1000 + 16, 0); },
       "import table is unsound"},
      {"an import with neither table",
       [](Image& i) {
         i.at32(0x1000, 0);
         i.at32(0x1000 + 16, 0);
       },
       "import table is unsound"},
      {"function name outside", [](Image& i) { i.at32(0x1100, 0x7FFFFFF0); }, "imported function names"},
      {"descriptor table outside", [](Image& i) { i.directory(1, 0x2FF0, 40); },
       "data directories point outside"},
      {"section past the end of the file", [](Image& i) { i.put32(i.sectionHeader + 16, 0x100000); },
       "sections extend past the end of the file"},
      {"section past the image", [](Image& i) { i.put32(Image::kOptionalHeader + 56, 0x1800); },
       "past the size of its image"},
      {"export table outside", [](Image& i) { i.directory(0, 0x2FF0, 16); }, "export table is unsound"},
      {"relocation block too long",
       [](Image& i) {
         i.directory(5, 0x1800, 16);
         i.at32(0x1800, 0x1000);
         i.at32(0x1804, 0x100);
       },
       "relocation table is unsound"},
      {"a 16-bit relocation in an x86 image",
       [](Image& i) {
         i.directory(5, 0x1800, 12);
         i.at32(0x1800, 0x1000);
         i.at32(0x1804, 12);
         i.at16(0x1808, 0x3010);
         i.at16(0x180A, 0x2020);  // type 2: the low 16 bits
       },
       "relocation table is unsound"},
      {"more export names than functions", [](Image& i) { i.exports(2, 3); }, "export table is unsound"},
      {"a name's ordinal equal to the function count",
       [](Image& i) {
         i.exports(2, 2);
         i.at16(0x1702, 2);
       },
       "export names are unsound"},
      {"the import table past the section's virtual size",
       [](Image& i) { i.put32(i.sectionHeader + 8, 0x0100); },  // the lookup table at 0x1100 lies beyond
       "import lookup table lies outside the image"},
      {"a thread-local callback below the image's base",
       [](Image& i) {
         i.threadLocalStorage(0x1F00);
         i.at32(0x1E20, Image::kImageBase - 1);
       },
       "thread-local storage table is unsound"},
      {"thread-local storage given by RVAs, not addresses",
       [](Image& i) {
         i.threadLocalStorage(0x1F00);
         i.at32(0x1F08, 0x1E10);
       },
       "thread-local storage table is unsound"},
      {"the export table in a section that cannot be read",
       [](Image& i) {
         i.exports(1, 1);
         i.put32(i.sectionHeader + 36, 0x00000040);
       },
       "export table lies in a section that cannot be read"},
  };
  for (const auto& c : cases) {
    Image image(0x2000);
    image.importOne();
    ASSERT_EQ(parseError(image), "") << c.what;
    c.spoil(image);
    EXPECT_NE(parseError(image).find(c.error), std::string::npos) << c.what << ": " << parseError(image);
  }
}

// Each bound the reader keeps, with the image laid out one byte inside it
// (d = -1), on it (d = 0) and one byte past it (d = 1): the first two are
// read, the last is refused with the error given. The section is 0x2000
// bytes at 0x1000 unless a case says otherwise; the import of importOne()
// lies at 0x1000 to 0x1330.
TEST(PeImage, EveryBoundHoldsToTheByte) {
  struct Case {
    const char* what;
    void (*lay)(Image&, int d);
    const char* error;
  } cases[] = {
      {"a table that ends at its section's file data (thread-local storage, 24 bytes)",
       [](Image& i, int d) {
         i.sizes(0xF18 - d, 0x2000, 0x3000);
         i.threadLocalStorage(0x1F00);
       },
       "thread-local storage table is unsound"},
      {"a table that ends at its section's size in the image",
       [](Image& i, int d) {
         i.sizes(0x2000, 0xF18 - d, 0x3000);
         i.threadLocalStorage(0x1F00);
       },
       "thread-local storage table is unsound"},
      {"a thread-local template that ends at the image's end",
       [](Image& i, int d) {
         i.threadLocalStorage(0x1F00);
         i.at32(0x1F00, Image::kImageBase + 0x2FF0);
         i.at32(0x1F04, Image::kImageBase + 0x3000 + d);
       },
       "thread-local storage table is unsound"},
      {"a thread-local template that ends where it starts",
       [](Image& i, int d) {
         i.threadLocalStorage(0x1F00);
         i.at32(0x1F04, Image::kImageBase + 0x1E00 - d);
       },
       "thread-local storage table is unsound"},
      {"a thread-local index whose last byte is the image's last",
       [](Image& i, int d) {
         i.threadLocalStorage(0x1F00);
         i.at32(0x1F08, Image::kImageBase + 0x2FFC + d);
       },
       "thread-local storage table is unsound"},
      {"thread-local callbacks whose terminator ends at its section's file data",
       [](Image& i, int d) {
         i.sizes(0xE28 - d, 0x2000, 0x3000);
         i.threadLocalStorage(0x1D00);
       },
       "thread-local storage table is unsound"},
      {"a thread-local callback at the image's last byte",
       [](Image& i, int d) {
         i.threadLocalStorage(0x1F00);
         i.at32(0x1E20, Image::kImageBase + 0x2FFF + d);
       },
       "thread-local storage table is unsound"},
      {"a name whose NUL is its section's last byte",
       [](Image& i, int d) {
         i.text(0x1F00, "KERNEL32.dll");
         i.at32(0x1000 + 12, 0x1F00);
         i.sizes(0xF0D - d, 0xF0D - d, 0x1F0D - d);
       },
       "import names are unsound"},
      {"a name of 4096 characters",
       [](Image& i, int d) {
         i.text(0x1400, std::string(4096 + d, 'k').c_str());
         i.at32(0x1000 + 12, 0x1400);
       },
       "import names are unsound"},
      {"a section's file data that ends at the end of the file",
       [](Image& i, int d) { i.sizes(0x2000 + d, 0x3000, 0x4000); },
       "sections extend past the end of the file"},
      {"a section's file data that ends at the size of the image",
       [](Image& i, int d) { i.sizes(0x2000, 0x1F00, 0x3000 - d); },
       "sections extend past the size of its image"},
      {"a section's size in the image that ends at the size of the image",
       [](Image& i, int d) { i.sizes(0x1F00, 0x2000, 0x3000 - d); },
       "sections extend past the size of its image"},
      {"a data directory that ends at the size of the image",
       [](Image& i, int d) { i.directory(2, 0x2FF0 + d, 0x10); }, "data directories point outside the image"},
      {"an address table whose terminator ends at the image's end",
       [](Image& i, int d) { i.at32(0x1000 + 16, 0x2FF8 + d); },
       "import address table lies outside the image"},
      {"a 32-bit relocation whose last byte is the image's last",
       [](Image& i, int d) {
         i.directory(5, 0x1800, 12);
         i.at32(0x1800, 0x2000);
         i.at32(0x1804, 10);
         i.at16(0x1808, 0x3000 | (0xFFC + d));
       },
       "relocation table is unsound"},
  };
  for (const auto& c : cases)
    for (int d : {-1, 0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << d << " past the bound");
      Image image(0x2000);
      image.importOne();
      c.lay(image, d);
      const std::string error = parseError(image);
      if (d <= 0)
        EXPECT_EQ(error, "");
      else
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The data directories must fit the optional header: as many as it says,
// at most 16, within the size the file header gives it.
TEST(PeImage, DataDirectoriesFitTheOptionalHeaderToTheByte) {
  struct Case {
    std::uint32_t optionalSize, directories;
    bool fits;
  } cases[] = {{224, 16, true},  {223, 16, false}, {225, 16, true}, {216, 15, true},
               {215, 15, false}, {232, 17, false}, {96, 0, true},   {95, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.directories << " directories in an optional header of "
                                    << c.optionalSize << " bytes");
    Image image(0x2000, c.optionalSize);
    image.put32(Image::kOptionalHeader + 92, c.directories);
    const std::string error = parseError(image);
    if (c.fits)
      EXPECT_EQ(error, "");
    else
      EXPECT_NE(error.find(c.optionalSize < 96 ? "truncated optional header"
                                               : "data directories do not fit its optional header"),
                std::string::npos)
          << error;
  }
}

// Files that must parse: what sound DLLs hold, and the reader's view of it.
TEST(PeImage, ReadsSoundTables) {
  struct Case {
    const char* what;
    void (*make)(Image&);
    void (*expect)(const host::library::PeImage&);
  } cases[] = {
      {"a gap in the ordinals is no export",
       [](Image& i) {
         i.exports(3, 2);
         i.at32(0x1504, 0);  // ordinal 6 has no function
       },
       [](const host::library::PeImage& pe) {
         ASSERT_EQ(pe.exports.size(), 2u);
         EXPECT_EQ(pe.exports[0].ordinal, 5u);
         EXPECT_EQ(pe.exports[1].ordinal, 7u);
         EXPECT_EQ(pe.exports[1].name, "");
       }},
      {"a name for the last function",
       [](Image& i) {
         i.exports(2, 1);
         i.at16(0x1700, 1);
       },
       [](const host::library::PeImage& pe) {
         ASSERT_EQ(pe.exports.size(), 2u);
         EXPECT_EQ(pe.exports[0].name, "");
         EXPECT_EQ(pe.exports[1].name, "f0");
       }},
      {"a certificate table, which holds a file offset past the image",
       [](Image& i) { i.directory(4, 0x100000, 0x800); },
       [](const host::library::PeImage& pe) { EXPECT_EQ(pe.imports.size(), 1u); }},
      {"a relocation block with padding",
       [](Image& i) {
         i.directory(5, 0x1800, 12);
         i.at32(0x1800, 0x1000);
         i.at32(0x1804, 12);
         i.at16(0x1808, 0x3010);
         i.at16(0x180A, 0x0000);
       },
       [](const host::library::PeImage& pe) { EXPECT_EQ(pe.imports.size(), 1u); }},
      {"tables in a section whose virtual size is larger than its file data",
       [](Image& i) {
         i.put32(i.sectionHeader + 8, 0x3000);
         i.put32(Image::kOptionalHeader + 56, 0x1000 + 0x3000);  // the size of the image grows with it
       },
       [](const host::library::PeImage& pe) { EXPECT_EQ(pe.imports.size(), 1u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Image image(0x2000);
    image.importOne();
    c.make(image);
    host::library::PeImage pe;
    std::string error;
    ASSERT_TRUE(host::library::parsePeImage(image.bytes, pe, error)) << error;
    c.expect(pe);
  }
}

// Thousands of descriptors that share one long lookup table, or one long
// name, would make the reader hold far more than the file has bytes.
TEST(PeImage, ImportTablesLargerThanTheFileAreRefused) {
  Image image(0x40000);
  image.directory(1, 0x1000, 20 * 2000);
  image.text(0x20000, "KERNEL32.dll");
  for (std::uint32_t d = 0; d < 2000; ++d) {
    image.at32(0x1000 + 20 * d, 0x10000);
    image.at32(0x1000 + 20 * d + 12, 0x20000);
    image.at32(0x1000 + 20 * d + 16, 0x10000);
  }
  for (std::uint32_t e = 0; e < 0x3000; ++e) image.at32(0x10000 + 4 * e, 0x80000001);
  EXPECT_NE(parseError(image).find("import tables are larger than the file"), std::string::npos)
      << parseError(image);

  // Descriptors without functions whose DLL names are one name of 4000 characters.
  Image names(0x40000);
  names.directory(1, 0x1000, 20 * 2000);
  const std::string longName(4000, 'a');
  names.text(0x20000, longName.c_str());
  names.at32(0x30000, 0);
  for (std::uint32_t d = 0; d < 2000; ++d) {
    names.at32(0x1000 + 20 * d, 0x30000);
    names.at32(0x1000 + 20 * d + 12, 0x20000);
    names.at32(0x1000 + 20 * d + 16, 0x30000);
  }
  EXPECT_NE(parseError(names).find("import tables are larger than the file"), std::string::npos)
      << parseError(names);
}

// The reader's names may come to the file's size and no more, however
// often the tables name the same bytes: 64 descriptors share one DLL name
// of 71 characters, 64 × 72 bytes in all, in files of one byte more, that
// many and one byte fewer.
TEST(PeImage, NamesMayComeToTheFilesSizeAndNoMore) {
  constexpr std::uint32_t kDescriptors = 64, kNameBytes = 72;
  for (int d : {-1, 0, 1}) {
    SCOPED_TRACE(testing::Message() << d << " bytes of names past the file's size");
    Image image(0x900);
    image.directory(1, 0x1000, 20 * (kDescriptors + 1));
    image.text(0x1800, std::string(kNameBytes - 1, 'n').c_str());
    for (std::uint32_t k = 0; k < kDescriptors; ++k) {
      image.at32(0x1000 + 20 * k, 0x1700);  // a lookup table of its terminator alone
      image.at32(0x1000 + 20 * k + 12, 0x1800);
      image.at32(0x1000 + 20 * k + 16, 0x1700);
    }
    image.bytes.resize(kDescriptors * kNameBytes - d);
    const std::string error = parseError(image);
    if (d <= 0)
      EXPECT_EQ(error, "");
    else
      EXPECT_NE(error.find("import tables are larger than the file"), std::string::npos) << error;
  }
}

// The largest export table a PE file can have, every entry named.
TEST(PeImage, ReadsAFullExportTable) {
  constexpr std::uint32_t kCount = 65536;
  Image image(0x130000);
  image.directory(0, 0x1000, 40);
  image.at32(0x1000 + 16, 0);
  image.at32(0x1000 + 20, kCount);
  image.at32(0x1000 + 24, kCount);
  image.at32(0x1000 + 28, 0x2000);
  image.at32(0x1000 + 32, 0x42000);
  image.at32(0x1000 + 36, 0x82000);
  for (std::uint32_t i = 0; i < kCount; ++i) {
    image.at32(0x2000 + 4 * i, 0x1000);
    // Names in the reverse order of the functions, to catch a mix-up.
    image.at32(0x42000 + 4 * i, 0xA4000 + 8 * i);
    image.at16(0x82000 + 2 * i, kCount - 1 - i);
    char name[8];
    std::snprintf(name, sizeof name, "f%05u", i);
    image.text(0xA4000 + 8 * i, name);
  }
  host::library::PeImage pe;
  std::string error;
  ASSERT_TRUE(host::library::parsePeImage(image.bytes, pe, error)) << error;
  ASSERT_EQ(pe.exports.size(), kCount);
  EXPECT_EQ(pe.exports[0].name, "f65535");
  EXPECT_EQ(pe.exports[kCount - 1].name, "f00000");
  image.at32(0x1000 + 20, kCount + 1);
  EXPECT_NE(parseError(image).find("export table is unsound"), std::string::npos);
}

// A library file may be as large as the limit and no larger: sparse files
// of the limit's size and of one byte more, which take no room on disk.
TEST(PeImage, ALibraryFileMayBeAsLargeAsTheLimit) {
  const std::filesystem::path folder = testing::TempDir();
  for (const std::size_t size : {host::library::kMaxLibraryBytes, host::library::kMaxLibraryBytes + 1}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    const std::string path = (folder / ("library_of_" + std::to_string(size) + ".dll")).string();
    std::filesystem::remove(path);
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
    std::vector<std::uint8_t> bytes;
    std::string error;
    const bool read = host::library::readLibraryFile(path, bytes, error);
    std::filesystem::remove(path);
    if (size == host::library::kMaxLibraryBytes) {
      EXPECT_TRUE(read) << error;
      EXPECT_EQ(bytes.size(), size);
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(error, path + ": larger than 256 MiB, not a block library");
    }
  }
}

}  // namespace
